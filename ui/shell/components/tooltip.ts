// Escape dismisses the tooltip of the hovered or focused icon action (the
// attribute `data-tooltip-dismissed` hides it until the pointer or focus
// leaves the button).

const TOOLTIP = '.core-icon-action.core-action-tooltip';
const DISMISSED = 'data-tooltip-dismissed';

function restore(event: Event): void {
  const target = event.target;
  if (target instanceof Element && target.matches(TOOLTIP)) {
    target.removeAttribute(DISMISSED);
  }
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape') {
    return;
  }
  for (const button of document.querySelectorAll(`${TOOLTIP}:hover, ${TOOLTIP}:focus`)) {
    button.setAttribute(DISMISSED, '');
  }
}

// Installs the page-wide listeners; the returned function removes them.
export function installTooltipDismissal(): () => void {
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('mouseout', restore);
  document.addEventListener('focusout', restore);
  return () => {
    document.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('mouseout', restore);
    document.removeEventListener('focusout', restore);
  };
}

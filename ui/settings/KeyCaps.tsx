// A key combination drawn as key caps: "Ctrl", "+", "N". The keys are shown
// as given (names such as "Ctrl" or "Esc" are the same in every language).
export interface KeyCapsProps {
  // The keys pressed together, in order, for example ["Ctrl", "N"].
  keys: readonly string[];
  className?: string;
}

export function KeyCaps({ keys, className }: KeyCapsProps) {
  return (
    <span className={['core-keycaps', className].filter(Boolean).join(' ')}>
      {keys.map((key, index) => (
        <span key={index} className="core-keycaps-part">
          {index > 0 && <span className="core-keycaps-plus"> + </span>}
          <kbd className="core-keycap">{key}</kbd>
        </span>
      ))}
    </span>
  );
}

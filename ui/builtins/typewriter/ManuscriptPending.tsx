// What a manuscript tab shows while its manuscript loads, or once it cannot.
import type { ManuscriptState } from './use_manuscript';

export function ManuscriptPending(props: { state: ManuscriptState; t: (text: string) => string }) {
  const { state, t } = props;
  if (state.loading) {
    return <p className="tw-loading">{t('Loading…')}</p>;
  }
  return (
    <p className="tw-error" role="alert">
      {state.error || (state.missing ? t('This manuscript no longer exists.') : '')}
    </p>
  );
}

// The section pages this build has. A section appears in the section list
// once its page is registered here.
import { HotkeysPage } from './pages/HotkeysPage';
import { registerSettingsPage } from './registry';

registerSettingsPage('hotkeys', () => <HotkeysPage />);

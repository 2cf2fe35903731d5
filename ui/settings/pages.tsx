// The section pages this build has. A section appears in the section list
// once its page is registered here.
import { McpPage } from './mcp/McpPage';
import { HotkeysPage } from './pages/HotkeysPage';
import { RecoveryPage } from './recovery/RecoveryPage';
import { registerSettingsPage } from './registry';

registerSettingsPage('hotkeys', () => <HotkeysPage />);
registerSettingsPage('recovery', () => <RecoveryPage />);
registerSettingsPage('ai-cleanup', () => <McpPage />);

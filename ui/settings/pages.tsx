// The section pages this build has. A section appears in the section list
// once its page is registered here.
import { AboutPage } from './about/AboutPage';
import { FilesPage } from './files/FilesPage';
import { LanguagesPage } from './languages/LanguagesPage';
import { McpPage } from './mcp/McpPage';
import { AppearancePage } from './pages/AppearancePage';
import { EditorPage } from './pages/EditorPage';
import { HotkeysPage } from './pages/HotkeysPage';
import { PluginsPage } from './plugins/PluginsPage';
import { RecoveryPage } from './recovery/RecoveryPage';
import { registerSettingsPage } from './registry';
import { UpdatesPage } from './updates/UpdatesPage';

registerSettingsPage('appearance', () => <AppearancePage />);
registerSettingsPage('languages', () => <LanguagesPage />);
registerSettingsPage('editor', () => <EditorPage />);
registerSettingsPage('files', () => <FilesPage />);
registerSettingsPage('hotkeys', () => <HotkeysPage />);
registerSettingsPage('plugins', () => <PluginsPage />);
registerSettingsPage('updates', () => <UpdatesPage />);
registerSettingsPage('about', () => <AboutPage />);
registerSettingsPage('recovery', () => <RecoveryPage />);
registerSettingsPage('ai-cleanup', () => <McpPage />);

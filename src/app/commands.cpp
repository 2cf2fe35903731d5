// The program's command table, gathered from the command lists of the
// subsystems. A command that is not built yet has no entry: its callers get
// "Command {name} not found".
#include <vector>

#include "ai/ai_commands.h"
#include "app/dispatcher.h"
#include "app/shell_commands.h"
#include "app/update/update_commands.h"
#include "calendar/calendar_commands.h"
#include "db/backup_commands.h"
#include "extensions/locale_commands.h"
#include "extensions/market_fetch.h"
#include "extensions/plugin_oauth.h"
#include "extensions/plugin_package_commands.h"
#include "extensions/plugin_registry_commands.h"
#include "extensions/plugin_store_commands.h"
#include "extensions/scaffold.h"
#include "extensions/plugin_trust.h"
#include "extensions/shared_folder_commands.h"
#include "extensions/theme_assets.h"
#include "files/event_feed_commands.h"
#include "files/media_commands.h"
#include "files/file_commands.h"
#include "files/path_gate_commands.h"
#include "import_export/export_commands.h"
#include "import_export/markdown_open_commands.h"
#include "import_export/tabular_commands.h"
#include "mcp/cleanup_apply_commands.h"
#include "mcp/cleanup_commands.h"
#include "mcp/cleanup_scope_commands.h"
#include "mcp/cleanup_undo_commands.h"
#include "mcp/mcp_commands.h"
#include "mcp/write_queue_commands.h"
#include "objects/lifecycle_commands.h"
#include "objects/object_commands.h"
#include "objects/relation_commands.h"
#include "objects/search_commands.h"
#include "objects/type_tag_commands.h"
#include "sync/apply_commands.h"
#include "sync/cloud_oauth_commands.h"
#include "sync/conflict_commands.h"
#include "sync/export_commands.h"
#include "sync/media_sync.h"

namespace corvane::app {

// The table is a function-local static: the first call builds it, the language makes concurrent
// first calls wait for that one construction, and later calls return the same object. Callers may
// keep the reference while the program runs, but nothing can be added to the table through it
// because it is const.
const CommandTable& command_table() {
  // The lambda is called on the spot, which lets a const object be initialised from a vector that
  // takes several statements to fill.
  static const CommandTable table([] {
    std::vector<CommandEntry> all;
    // A new subsystem needs its header included above and its list function called here; until
    // then its commands are not in the table. The braces form an initializer list, so these
    // functions must all return the same type. The returned lists live until the loop ends, and
    // `list` is a copy of one of them on each pass.
    for (auto list : {extensions::shared_folder_commands(), objects::object_commands(),
                      objects::type_tag_commands(), objects::lifecycle_commands(),
                      objects::relation_commands(), objects::search_commands(),
                      files::event_feed_commands(), files::path_gate_commands(), sync::conflict_commands(),
                      sync::export_commands(), sync::apply_commands(), sync::cloud_oauth_commands(), extensions::plugin_oauth_commands(), files::media_commands(), files::file_commands(),
                      extensions::plugin_store_commands(), db::backup_commands(),
                      import_export::markdown_open_commands(), import_export::tabular_commands(),
                      import_export::export_commands(), extensions::locale_commands(),
                      extensions::plugin_registry_commands(), extensions::plugin_package_commands(),
                      extensions::market_commands(), extensions::plugin_trust_commands(),
                      mcp::mcp_commands(), mcp::mcp_queue_commands(), mcp::cleanup_scope_commands(),
                      mcp::mcp_cleanup_commands(), mcp::cleanup_apply_commands(), mcp::cleanup_undo_commands(), ai::ai_commands(),
                      shell_commands(), update::update_commands(), calendar::calendar_commands(),
                      extensions::theme_asset_commands(), extensions::plugin_author_commands(),
                      sync::media_sync_commands()}) {
      // Entries are appended in the order of the calls above, and within a subsystem in the order
      // of its own list. Names are not compared here, so an entry that repeats an earlier name is
      // still passed on to the CommandTable constructor.
      all.insert(all.end(), list.begin(), list.end());
    }
    return all;
  }());
  return table;
}

}  // namespace corvane::app

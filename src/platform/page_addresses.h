// The outside addresses the page needs, handed over with the relay's info
// answer so that the page itself holds no address: the project's new-issue
// page, its repository, the plugin API documentation, the language catalogue
// on the update server and the code host's web domain (where a language pack's
// release is downloaded from), the plugin and theme catalogues and the
// official owner account of the market.
#pragma once

#include "common/json.h"
#include "config/outside_addresses.h"

namespace corvane::platform {

// {"issueTracker", "repository", "pluginApiDocs", "languageCatalogue",
//  "codeHost", "pluginCatalogue", "themeCatalogue", "officialOwner"}, each a
// text; an address the table leaves empty is "". The plugin and theme
// catalogues keep the update endpoint's scheme; the owner is lower-cased.
json::Value page_addresses(const config::OutsideAddresses& addresses);

}  // namespace corvane::platform

// What the calendar files share among themselves and nobody else uses: the
// process-wide locks of each provider and the unlocked token operations.
#pragma once

#include <mutex>

#include "calendar/calendar_oauth.h"
#include "common/form_encoding.h"

namespace corvane::calendar::internal {

// Held while a provider's entry is read and then written or deleted, so that
// a refresh's store, a disconnect and a sign-in's store never interleave.
// Taken after the refresh lock, never before it; held only across secret-store
// calls, each bounded by its time-out.
std::mutex& entry_mutex(Provider provider);

// Held across a provider's whole refresh, including its token request, which
// the HTTP client's time-outs bound.
std::mutex& refresh_mutex(Provider provider);

// store_token and delete_token without taking the entry lock.
// REQUIRES: the caller holds entry_mutex(provider).
app::CommandResult<void> store_token_locked(const app::AppHandle& app, Provider provider, const StoredToken& token);
app::CommandResult<void> delete_token_locked(const app::AppHandle& app, Provider provider);

// Posts `form` to the provider's token endpoint and reads the answer with
// parse_token_response. Errors: token_transport_error's and the answer's
// texts.
app::CommandResult<TokenResponse> post_token_form(const app::AppHandle& app, Provider provider,
                                                  const common::FormFields& form);

}  // namespace corvane::calendar::internal

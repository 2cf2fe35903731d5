/*
 * Runs one turn directly against a model vendor's HTTP API. run_api_turn reads the provider's key
 * from the secret store, whose callback hands the blocking part, exchange, to a long-wait thread.
 * exchange gathers the workspace context, builds and sends the vendor's request, and takes the
 * model's text out of the answer for parse_model_json. Both vendors share this path and differ in
 * the request builder, the place of the text and the names in the errors. The result or the first
 * error goes to `done`.
 */
#include "ai/api_turn.h"

#include <memory>

#include "ai/api_keys.h"
#include "app/long_wait.h"
#include "ai/harness.h"
#include "common/http.h"
#include "config/outside_addresses.h"

namespace corvane::ai {
namespace {

constexpr std::string_view kContextHeading = "\n\nLOCAL WORKSPACE CONTEXT\n";
constexpr std::string_view kClosingInstruction =
    "\n\nReturn only the JSON object matching the response schema. Do not claim that a write happened; return "
    "proposals for the user to approve.";
constexpr std::string_view kGenericApiError = "The model API returned an error.";
constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;

using Done = std::function<void(app::CommandResult<AiTurnResult>)>;

// The callers append a path that begins with a slash, so trailing ones are dropped here:
// "host/api//" becomes "host/api" and then "host/api/v1/messages". An empty address stays empty.
std::string base_url(const config::OutsideAddresses& addresses, config::Outside row) {
  std::string url = addresses.get(row);
  while (url.ends_with('/')) {
    url.pop_back();
  }
  return url;
}

struct Vendor {
  std::string_view name;  // in "Could not reach {name} API"
  std::string_view no_text;
};
constexpr Vendor kClaude{"Claude", "Claude returned no text response."};
constexpr Vendor kOpenAi{"OpenAI", "OpenAI returned no text response."};

std::string system_text(std::string_view provider, std::string_view context) {
  // The message list is empty because the conversation travels as messages of its own in the
  // request body; only the instructions are wanted here.
  std::string text = build_harness_prompt(provider, {});
  text += kContextHeading;
  text += context;
  text += kClosingInstruction;
  return text;
}

common::HttpRequest anthropic_request(const config::OutsideAddresses& addresses, const std::string& key,
                                      const AiTurnRequest& turn, std::string system) {
  json::Object body{{"max_tokens", kAnthropicMaxTokens},
                    {"messages", json::Value(chat_messages_json(turn.messages))},
                    {"model", kAnthropicModel},
                    {"system", std::move(system)}};
  return {.method = "POST",
          .url = base_url(addresses, config::Outside::AnthropicApiUrl) + "/v1/messages",
          .headers = {{"x-api-key", key},
                      {"anthropic-version", std::string(kAnthropicVersion)},
                      {"Content-Type", "application/json"}},
          .body = json::write(json::Value(std::move(body)), {.sort_keys = true})};
}

common::HttpRequest openai_request(const config::OutsideAddresses& addresses, const std::string& key,
                                   const AiTurnRequest& turn, std::string system) {
  json::Array messages;
  // The extra place is for the system text, which this API takes as the first message, while the
  // Anthropic body has a "system" member for it.
  messages.reserve(turn.messages.size() + 1);
  messages.emplace_back(json::Object{{"role", "system"}, {"content", std::move(system)}});
  for (auto& m : chat_messages_json(turn.messages)) {
    messages.push_back(std::move(m));
  }
  // The Anthropic body has no counterpart to this member; there the answer's shape is asked for in
  // the system text alone.
  json::Object format{{"type", "json_schema"},
                      {"json_schema", json::Object{{"name", kOpenAiFormatName},
                                                   {"schema", ai_response_schema()},
                                                   {"strict", true}}}};
  json::Object body{{"messages", json::Value(std::move(messages))},
                    {"model", kOpenAiModel},
                    {"response_format", json::Value(std::move(format))}};
  return {.method = "POST",
          .url = base_url(addresses, config::Outside::OpenAiApiUrl) + "/v1/chat/completions",
          .headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
          .body = json::write(json::Value(std::move(body)), {.sort_keys = true})};
}

// The text of an error answer: error.message, else error as a string.
std::string api_error_text(const json::Value& body) {
  const json::Value* error = body.find("error");
  if (error != nullptr) {
    if (const json::Value* message = error->find("message"); message != nullptr && message->is_string()) {
      return message->as_string();
    }
    if (error->is_string()) {
      return error->as_string();
    }
  }
  return std::string(kGenericApiError);
}

// The model's text where the vendor puts it: content[0].text for Claude,
// choices[0].message.content for OpenAI.
const json::Value* model_text(const json::Value& body, bool claude) {
  // Only the first element of the list is looked at. A missing member or a text that is not a
  // string ends in null, which exchange reports with the vendor's no_text. The returned pointer
  // refers into `body`, which must outlive its use.
  const json::Value* list = body.find(claude ? "content" : "choices");
  if (list == nullptr || !list->is_array() || list->as_array().empty()) {
    return nullptr;
  }
  const json::Value& first = list->as_array().front();
  const json::Value* text = claude ? first.find("text") : nullptr;
  if (!claude) {
    const json::Value* message = first.find("message");
    text = message != nullptr ? message->find("content") : nullptr;
  }
  return text != nullptr && text->is_string() ? text : nullptr;
}

app::CommandResult<AiTurnResult> exchange(const app::AppHandle& app, const AiTurnRequest& turn,
                                          const std::string& key, const ApiTurnOptions& options) {
  // Gathered first, so that a failure here ends the turn before anything is sent.
  auto context = build_workspace_context(app);
  if (!context) {
    return std::unexpected(context.error());
  }
  const bool claude = turn.provider == "claude";
  const Vendor& vendor = claude ? kClaude : kOpenAi;
  const auto& addresses = outside_addresses(app);
  // A model may think for most of the time-out before its first byte, so
  // only the whole request is limited.
  auto client = common::HttpClient::make({
      .stall_timeout = options.timeout,
      .total_timeout = options.timeout,
      .extra_ca_file = addresses.get(config::Outside::CaFile),
      .connect_to = common::split_pins(addresses.get(config::Outside::HttpConnectTo)),
  });
  if (!client) {
    return std::unexpected(client.error());
  }
  std::string system = system_text(turn.provider, *context);
  const auto request = claude ? anthropic_request(addresses, key, turn, std::move(system))
                              : openai_request(addresses, key, turn, std::move(system));
  auto response = client->send(request);
  if (!response) {
    // The stage picks the wording: a failure in the Request stage reads as a vendor that could not
    // be reached, one in a later stage as a bad answer.
    if (response.error().stage == common::HttpError::Stage::Request) {
      return std::unexpected("Could not reach " + std::string(vendor.name) + " API: " + response.error().message);
    }
    return std::unexpected("Invalid API response: " + response.error().message);
  }
  // Parsed before the status is looked at, because an error answer carries its text as JSON too.
  // An error status whose body is not JSON is therefore reported as an invalid response.
  auto body = json::parse(response->body);
  if (!body) {
    return std::unexpected("Invalid API response: " + body.error().to_string());
  }
  if (response->status < kFirstSuccess || response->status > kLastSuccess) {
    return std::unexpected(api_error_text(*body));
  }
  const json::Value* text = model_text(*body, claude);
  if (text == nullptr) {
    return std::unexpected(std::string(vendor.no_text));
  }
  return parse_model_json(text->as_string());
}

}  // namespace

const config::OutsideAddresses& outside_addresses(const app::AppHandle& app) {
  if (const auto* managed = app.try_state<config::OutsideAddresses>()) {
    return *managed;
  }
  // Initialised once, on the first call that finds no registered addresses, and the language makes
  // that safe across threads. Later changes to the environment are not seen.
  static const config::OutsideAddresses from_environment = config::OutsideAddresses::from_environment();
  return from_environment;
}

void run_api_turn(app::AppHandle& app, AiTurnRequest request, Done done, ApiTurnOptions options) {
  auto* store = app.try_state<app::SecretStore>();
  if (store == nullptr) {
    done(std::unexpected(std::string("secure AI key store unavailable: no secret store is running")));
    return;
  }
  // Copied out because `request` is moved into the callback below, while the entry's name and the
  // error text still need the provider.
  const std::string provider = request.provider;
  // The callback is mutable so that it can move `request` and `done` on to the inner one. `app` is
  // held by reference in both, so it must outlive the store's answer and the whole exchange.
  store->read(ai_api_key_entry(provider),
              [&app, provider, request = std::move(request), done = std::move(done),
               options](app::SecretResult<std::string> key) mutable {
                if (!key) {
                  done(std::unexpected(
                      key_store_error_text(key.error(), "No API key is configured for " + provider + ": ")));
                  return;
                }
                // The store answers on its own thread; the exchange blocks for up to
                // the turn's time-out, so it gets a thread of its own.
                app::run_long_wait(app, [&app, request = std::move(request), done = std::move(done),
                                   key = std::move(*key), options] { done(exchange(app, request, key, options)); });
              });
}

}  // namespace corvane::ai

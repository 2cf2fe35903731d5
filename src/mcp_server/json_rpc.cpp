/*
 * Turns one line of text into a `Message` and builds the lines that answer it. `read_message` runs
 * its checks in a fixed order and the first that fails decides the fault, so moving one changes
 * which error a client sees. `result_line` and `error_line` write the two answer forms, echoing
 * the id they are given. No state is kept between calls.
 */
#include "mcp_server/json_rpc.h"

namespace corvane::mcp_server::rpc {
namespace {

constexpr std::string_view kVersion = "2.0";

// A JSON null id is present but not usable, which sets it apart from an absent id.
bool usable_id(const json::Value* id) { return id != nullptr && (id->is_string() || id->is_number()); }

}  // namespace

Message read_message(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) {
    return Fault{kParseError, "Parse error: " + parsed.error().to_string(), nullptr};
  }
  if (parsed->is_array()) {
    return Fault{kInvalidRequest, "Invalid Request: batches are not supported", nullptr};
  }
  if (!parsed->is_object()) {
    return Fault{kInvalidRequest, "Invalid Request: a message must be a JSON object", nullptr};
  }
  const json::Object& message = parsed->as_object();
  const json::Value* id = message.find("id");
  const json::Value* version = message.find("jsonrpc");
  const json::Value* method = message.find("method");
  // Settled before the checks below, so that their faults can carry the id whenever the client can
  // match it.
  const json::Value reply_id = usable_id(id) ? *id : json::Value(nullptr);
  if (version == nullptr || !version->is_string() || version->as_string() != kVersion) {
    return Fault{kInvalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\"", reply_id};
  }
  // With a usable id, `{"jsonrpc":"2.0","id":7,"result":{}}` is a response and is dropped, while
  // `{"jsonrpc":"2.0","id":7}` is a fault answered to id 7.
  if (method == nullptr) {
    const bool is_response = usable_id(id) && (message.contains("result") || message.contains("error"));
    if (is_response) {
      return Ignored{};
    }
    return Fault{kInvalidRequest, "Invalid Request: \"method\" is missing", reply_id};
  }
  if (!method->is_string()) {
    return Fault{kInvalidRequest, "Invalid Request: \"method\" must be a string", reply_id};
  }
  const json::Value* params = message.find("params");
  if (params != nullptr && !params->is_object() && !params->is_array()) {
    return Fault{kInvalidRequest, "Invalid Request: \"params\" must be an object or an array", reply_id};
  }
  // Only a wholly absent id makes a notification; `"id":null` falls through to the fault below.
  if (id == nullptr) {
    return Notification{method->as_string()};
  }
  if (!usable_id(id)) {
    return Fault{kInvalidRequest, "Invalid Request: \"id\" must be a string or a number", nullptr};
  }
  return Call{*id, method->as_string(), params != nullptr ? *params : json::Value(nullptr)};
}

std::string result_line(const json::Value& id, json::Value result) {
  json::Object message{{"jsonrpc", kVersion}, {"id", id}};
  message.emplace_back("result", std::move(result));
  return json::write(json::Value(std::move(message)));
}

std::string error_line(const json::Value& id, int code, std::string_view text) {
  json::Object error{{"code", code}, {"message", text}};
  json::Object message{{"jsonrpc", kVersion}, {"id", id}};
  message.emplace_back("error", json::Value(std::move(error)));
  return json::write(json::Value(std::move(message)));
}

}  // namespace corvane::mcp_server::rpc

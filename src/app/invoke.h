// The calling convention shared by every command adapter: decoding parameters
// from the request (in order, first failure wins), injecting states, and
// turning a command's result into its JSON answer.
//
// An adapter reads, for example:
//
//   void invoke_move_object(AppHandle& app, Request& req) {
//     Decoder d(app, req);
//     AppState* state = nullptr;
//     std::string id;
//     std::optional<std::string> new_parent;
//     if (!d.state("state", state) || !d.arg("id", id) || !d.arg("newParentId", new_parent)) {
//       return d.reject();
//     }
//     answer(req, move_object(*state, id, new_parent));
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/app_handle.h"
#include "app/request.h"
#include "common/json.h"

namespace corvane::app {

// ---------------------------------------------------------------- results

// What a command function returns: its value, or the error text the page gets.
template <class T>
using CommandResult = std::expected<T, std::string>;

// Turns a lower layer's result into a command result: the error becomes its
// display text (`to_string()`), at the command boundary and nowhere else.
template <class T, class E>
  requires requires(const E& e) {
    { e.to_string() } -> std::convertible_to<std::string>;
  }
CommandResult<T> as_text(std::expected<T, E>&& r) {
  if (!r) return std::unexpected(r.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// ---------------------------------------------------------------- JSON answers

inline json::Value to_json(const json::Value& v) { return v; }
// A value or list built for the answer is handed over whole, not copied.
inline json::Value to_json(json::Value&& v) { return std::move(v); }
inline json::Value to_json(json::Array&& v) { return json::Value(std::move(v)); }
inline json::Value to_json(const std::string& v) { return json::Value(v); }
inline json::Value to_json(const char* v) { return json::Value(v); }
inline json::Value to_json(bool v) { return json::Value(v); }
inline json::Value to_json(std::int64_t v) { return json::Value(v); }
inline json::Value to_json(std::uint64_t v) { return json::Value(v); }
inline json::Value to_json(int v) { return json::Value(v); }
inline json::Value to_json(double v) { return json::Value(v); }

// Records: a member `json::Value to_json() const` writes the record's keys in
// the order its definition gives.
template <class T>
  requires requires(const T& t) {
    { t.to_json() } -> std::convertible_to<json::Value>;
  }
json::Value to_json(const T& v) {
  return v.to_json();
}

template <class T>
json::Value to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : json::Value(nullptr);
}

template <class T>
json::Value to_json(const std::vector<T>& v) {
  json::Array out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(to_json(item));
  return json::Value(std::move(out));
}

// A list given up by its owner: records that can hand over their texts do.
template <class T>
json::Value to_json(std::vector<T>&& v) {
  json::Array out;
  out.reserve(v.size());
  for (auto& item : v) out.push_back(to_json(std::move(item)));
  return json::Value(std::move(out));
}

// Answers a command's result: the JSON form of the value, null for a command
// that returns nothing, or the error text.
template <class T>
void answer(Request& req, const std::expected<T, std::string>& result) {
  if (!result) {
    req.responder->respond(std::unexpected(result.error()));
  } else if constexpr (std::is_void_v<T>) {
    req.responder->respond(json::Value(nullptr));
  } else {
    req.responder->respond(to_json(*result));
  }
}

// The same for a result that is not used afterwards: its value is moved into
// the answer where its type allows.
template <class T>
void answer(Request& req, std::expected<T, std::string>&& result) {
  if (!result) {
    req.responder->respond(std::unexpected(std::move(result.error())));
  } else if constexpr (std::is_void_v<T>) {
    req.responder->respond(json::Value(nullptr));
  } else {
    req.responder->respond(to_json(std::move(*result)));
  }
}

// A completion that answers `req` once a command that waits (for a dialog,
// say) has its result; it may run on any thread, after the adapter returned.
template <class T>
std::function<void(CommandResult<T>)> answer_later(Request& req) {
  return [responder = req.responder](CommandResult<T> result) {
    if (!result) {
      responder->respond(std::unexpected(std::move(result.error())));
    } else if constexpr (std::is_void_v<T>) {
      responder->respond(json::Value(nullptr));
    } else {
      responder->respond(to_json(std::move(*result)));
    }
  };
}

// ---------------------------------------------------------------- decoding

// How a parameter kind is read from its JSON value. Records provide
// `static std::expected<T, json::Error> from_json(const json::Value&)`.
template <class T>
struct ArgKind;

template <>
struct ArgKind<std::string> {
  static auto decode(const json::Value& v) { return json::to_string(v); }
};
template <>
struct ArgKind<bool> {
  static auto decode(const json::Value& v) { return json::to_bool(v); }
};
template <>
struct ArgKind<std::int64_t> {
  static auto decode(const json::Value& v) { return json::to_i64(v); }
};
template <>
struct ArgKind<std::uint64_t> {
  static auto decode(const json::Value& v) { return json::to_u64(v); }
};
template <>
struct ArgKind<std::int32_t> {
  static auto decode(const json::Value& v) { return json::to_i32(v); }
};
template <>
struct ArgKind<std::uint32_t> {
  static auto decode(const json::Value& v) { return json::to_u32(v); }
};
template <>
struct ArgKind<double> {
  static auto decode(const json::Value& v) { return json::to_f64(v); }
};
template <>
struct ArgKind<std::vector<std::string>> {
  static auto decode(const json::Value& v) { return json::to_string_list(v); }
};
template <>
struct ArgKind<json::Value> {
  static std::expected<json::Value, json::Error> decode(const json::Value& v) { return v; }
};
template <class T>
  requires requires(const json::Value& v) {
    { T::from_json(v) } -> std::same_as<std::expected<T, json::Error>>;
  }
struct ArgKind<T> {
  static auto decode(const json::Value& v) { return T::from_json(v); }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Decodes the parameters of one request in order. Each call returns false once
// a parameter has failed (this one or an earlier one), so a chain of calls
// joined by && stops at the first failure and later keys are never looked at.
class Decoder {
 public:
  Decoder(AppHandle& app, Request& req) : app_(app), req_(req) {}

  // A sent parameter read from its key. Optional kinds take an absent key or
  // null as none; other kinds require the key.
  template <class T>
  bool arg(std::string_view key, T& out);

  // An injected managed state, looked up by type; `key` names it in errors.
  template <class S>
  bool state(std::string_view key, S*& out) {
    if (failed_) return false;
    out = app_.try_state<S>();
    if (out == nullptr) {
      return fail(state_not_registered(key));
    }
    return true;
  }

  // The calling window; fails when the web view has no window of its own.
  bool window(std::string_view key, const CallingWindow*& out);

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

  // Answers the recorded failure.
  void reject() { req_.responder->respond(std::unexpected(error_)); }

 private:
  // The payload value under `key`: nullptr when absent (also when the payload
  // is not an object). Records the bytes-payload failure and returns false.
  bool lookup(std::string_view key, const json::Value*& found);
  bool fail(std::string text) {
    failed_ = true;
    error_ = std::move(text);
    return false;
  }
  bool fail_arg(std::string_view key, std::string_view detail);
  std::string state_not_registered(std::string_view key) const;

  AppHandle& app_;
  Request& req_;
  bool failed_ = false;
  std::string error_;
};

template <class T>
bool Decoder::arg(std::string_view key, T& out) {
  if (failed_) return false;
  const json::Value* found = nullptr;
  if (!lookup(key, found)) return false;
  if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if (found == nullptr || found->is_null()) {
      out.reset();
      return true;
    }
    auto v = ArgKind<Inner>::decode(*found);
    if (!v) return fail_arg(key, v.error().to_string());
    out = std::move(*v);
    return true;
  } else {
    if (found == nullptr) {
      return fail_arg(key, "command " + req_.name + " missing required key " + std::string(key));
    }
    auto v = ArgKind<T>::decode(*found);
    if (!v) return fail_arg(key, v.error().to_string());
    out = std::move(*v);
    return true;
  }
}

}  // namespace corvane::app

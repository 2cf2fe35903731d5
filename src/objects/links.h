// Links written in content: wiki links by title ([[Title]]) and id links
// ("corvane://" followed by an id), and the rebuild of an object's `links_to`
// relations from its content.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"

namespace corvane::objects {

// Trims `text` of Unicode white space; appends it to `targets` unless it is
// empty or already listed (byte comparison).
void push_unique_link_target(std::vector<std::string>& targets, std::string_view text);

// The wiki-link targets of a text in order of first appearance, each once. The
// target is the inner text of [[…]] up to its first "|", trimmed; a link whose
// inner text holds "[" or "]" is skipped; a target with "#" after its first
// character also yields the part before the "#". An unclosed "[[" ends the
// scan. Pure text work; never fails.
std::vector<std::string> parse_wikilinks(std::string_view text);

// The ids written as "corvane://" followed by 36 characters that are ASCII hex
// digits or hyphens, in order of first appearance, each once, taken as written.
std::vector<std::string> parse_id_links(std::string_view text);

// Makes the `links_to` relations of object `object_id` match the links in
// `content`: id links to existing objects (live or not) and wiki links that
// name a live object by its current title or one of its `previousTitles`.
// A wiki target and a title match when both, trimmed of Unicode white space
// and lower-cased by full Unicode rules, are equal ([[über]] names "Über");
// among several matches a current title wins over a previous one, then the
// earliest created_at, then the smallest id.
// Stale relations are removed with their tombstone (no outbox entry); new ones
// are added with add_relation. No relation to the object itself is added.
// Opens no transaction; the caller's transaction makes the rebuild atomic.
sqlite::Result<void> sync_object_links(sqlite::Connection& conn, std::string_view object_id,
                                       std::string_view content);

}  // namespace corvane::objects

// A document held as the text of its parts, so a change costs work in proportion
// to what changed and the whole file is written without formatting a number.
//
// The document is a JSON object laid out as the page's JSON.stringify(doc, null, 2)
// lays it out: "{\n  \"key\": VALUE,\n  \"list\": [\n    ELEMENT,\n    ELEMENT\n  ]\n}",
// "[]" for an empty list and "{}" for an object without members. A member whose
// value is an array keeps its elements' texts, each with its id (the element
// object's top-level string "id", or "" without one); other members keep their
// value's text. Texts arrive indented for their depth: every line after the first
// of an element is indented by 4 more spaces, of a member's value by 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "storage/json_check.hpp"

namespace zembra::host::documents {

// A text the model holds: a string of its own, or a part of the text a load read,
// shared with the other parts of it, so a long history is held once and not copied
// part by part.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : owner_(std::make_shared<const std::string>(std::move(text))), view_(*owner_) {}
  // `part` must lie within `*whole`.
  SharedText(std::shared_ptr<const std::string> whole, std::string_view part) : owner_(std::move(whole)), view_(part) {}

  std::string_view operator*() const { return view_; }
  const std::string_view* operator->() const { return &view_; }
  explicit operator bool() const { return owner_ != nullptr; }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view view_;
};

// Sets a non-array member's value; appends the member when absent.
struct MemberChange {
  std::string member;
  std::string text;
};

struct ElementText {
  std::string id;
  std::string text;
};

struct ElementPut {
  std::string id;
  std::size_t index = 0;
  std::string text;
};

// Either `replace` sets the whole list, or the `remove` ids go and then the puts
// apply in ascending index: a known id gets the new text where it is (which must
// be `index`), a new id is inserted at `index`. An absent list is appended.
struct ListChange {
  std::string list;
  std::vector<std::string> remove;
  std::vector<ElementPut> put;
  std::optional<std::vector<ElementText>> replace;
};

using Change = std::variant<MemberChange, ListChange>;

// Reads the page's change array; the failure text is the problem alone.
Result<std::vector<Change>> parse_changes(const Json& changes);

// What a background writer renders the whole text from, taken in O(parts).
struct DocumentSnapshot {
  struct Member {
    std::string key_text;
    bool is_list = false;
    SharedText value;
    std::vector<SharedText> elements;
  };
  std::vector<Member> members;
  SharedText verbatim;                                      // set when the text is not in the canonical layout
  storage::JsonForm form = storage::JsonForm::stringified;  // of the texts together
};

// The document's text as pieces in order, viewing the snapshot's texts (which must
// outlive them): a writer streams them to a file without joining them.
std::vector<std::string_view> pieces(const DocumentSnapshot& snapshot);
std::string render(const DocumentSnapshot& snapshot);
// The same JSON value without the spaces and line breaks between its tokens: a
// quarter fewer bytes for a reader that parses it. Only for a snapshot that is JSON
// (anything else is rendered as it is, since taking spaces out of a text that is
// not JSON could make it JSON with another meaning).
std::string render_compact(const DocumentSnapshot& snapshot);

// A snapshot parted for a reader that can wait for one list: the document without
// that list, the list alone as the document {"<list>": [...]}, and the list's place
// among the members. Absent, with the snapshot untouched, for a verbatim text or when
// there is no such list; otherwise the parts take the snapshot's own texts.
struct PartedSnapshot {
  DocumentSnapshot first;
  DocumentSnapshot later;
  std::size_t place = 0;
};
std::optional<PartedSnapshot> part_off(DocumentSnapshot&& snapshot, std::string_view list);

// A list whose older records a reader showing recent ones first takes later: an
// element is older when its top-level string `date_key` begins with a "YYYY-MM"
// that comes, as bytes, before `from`. An element whose keys or date do not read
// plainly (an escape, another type, too short a text) counts as recent, so a record
// is never left out on a guess.
struct RecentPart {
  std::string list;
  std::string date_key;
  std::string from;
};

bool is_month_key(std::string_view text);

// Leaves the snapshot's list with its recent elements, in order, and gives the older
// ones, in order. Absent, with the snapshot untouched, for a verbatim text, a text
// that is not JSON, a `from` that is not "YYYY-MM", or no such list.
std::optional<std::vector<SharedText>> take_older(DocumentSnapshot& snapshot, const RecentPart& recent);

// {"<field>": [value, ...], ...}: each field's value text in each element, without
// spaces between tokens, null where an element lacks it. Elements must be JSON objects,
// of the snapshot `take_older` gave them from, whose form is `form`.
std::string render_fields(const std::vector<SharedText>& elements, const std::vector<std::string>& fields,
                          storage::JsonForm form);

// The identity of the older records' texts as they stand, joined by commas: a reader that
// worked something out from them once can tell it still holds.
std::uint64_t digest_of(const std::vector<SharedText>& elements);

class DocumentText {
 public:
  // Builds the model by scanning `text`, whose form the caller has checked. A text
  // whose two top levels are not laid out as JSON.stringify(value, null, 2) lays
  // them out is kept verbatim; one spelt otherwise deeper down (another tool's
  // numbers, spaces or escapes) is modelled. Either needs a whole save before the
  // page's next change.
  static DocumentText scan(std::string text, storage::JsonForm form);
  // scan() in two steps, so the parts can be taken while the text's form is still
  // being checked; the parts share `text`. set_form() then records its form.
  static DocumentText scan_layout(const std::shared_ptr<const std::string>& text);
  void set_form(storage::JsonForm form) { form_ = form; }

  bool needs_full_save() const { return static_cast<bool>(verbatim_) || form_ != storage::JsonForm::stringified; }

  // Applies every change in order, or none: on failure the model is as before and
  // the text says which change failed and why. A verbatim text takes no change; a
  // modelled one spelt otherwise does, so a journal left on it is replayed.
  Result<void> apply(const std::vector<Change>& changes);

  // O(parts): texts are shared, not copied.
  DocumentSnapshot snapshot() const;
  std::string text() const { return render(snapshot()); }

 private:
  struct Element {
    std::string id;
    SharedText text;
  };
  struct Member {
    std::string key;
    std::string key_text;
    bool is_list = false;
    SharedText value;
    std::vector<Element> elements;
  };
  struct Undo;

  Result<void> apply_member(const MemberChange& change, std::vector<Undo>& undo);
  Result<void> apply_list(const ListChange& change, std::vector<Undo>& undo);
  Member* find_member(std::string_view key);
  Member& append_member(std::string_view key, bool is_list, std::vector<Undo>& undo);
  void roll_back(std::vector<Undo>& undo);

  std::vector<Member> members_;
  SharedText verbatim_;
  storage::JsonForm form_ = storage::JsonForm::stringified;
};

// A 64-bit digest of a text: the identity of a whole document, and the checksum
// of a journal entry. Stable across builds and machines.
std::uint64_t digest(std::string_view bytes);

// The same digest taken over a text that arrives in pieces; the text's whole
// length must be known at the start.
class Digest {
 public:
  explicit Digest(std::size_t length);
  void add(std::string_view piece);
  std::uint64_t finish() const;

 private:
  void mix(std::uint64_t word);

  std::uint64_t hash_;
  unsigned char pending_[8] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace zembra::host::documents

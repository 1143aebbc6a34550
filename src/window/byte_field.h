#pragma once
// Fields whose texts are bytes: file names on Linux need not be UTF-8, and
// the core's texts must pass through the window unchanged.

#include <QLineEdit>
#include <QString>
#include <cstddef>
#include <string>

namespace kobl::window {

// A one-line field that keeps the bytes of its text beside the text shown.
// Bytes set by the program pass through unchanged even where the shown text
// cannot say them; only an edit of the field takes new bytes, those of the
// edited text.
class ByteField : public QLineEdit {
 public:
  ByteField(const QString& text, QWidget* parent);

  const std::string& bytes() const { return bytes_; }

  // Shows `bytes` from its start. Bytes it already holds are no change and
  // run no change event; other bytes are a change even where they look the
  // same.
  void set_bytes(const std::string& bytes);

  // An edit that would make the text longer than `limit` bytes is refused.
  void limit_bytes(std::size_t limit);

 private:
  std::string bytes_;
  bool setting_ = false;
};

// The bytes of a path that a file dialog gives. The toolkit reads file names
// as UTF-8, so a name of other bytes arrives with U+FFFD in their place; that
// name is found again among its folder's entries. A name found nowhere, or
// more than once, stays as the dialog gave it.
std::string path_bytes(const QString& path);

}  // namespace kobl::window

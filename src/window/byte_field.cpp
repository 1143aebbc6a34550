#include "window/byte_field.h"

#include <QStringList>
#include <QValidator>
#include <filesystem>
#include <system_error>
#include <vector>

#include "window/form_parts.h"

namespace kobl::window {

namespace {

// Refuses an edit whose bytes would exceed the limit.
class ByteLimit : public QValidator {
 public:
  ByteLimit(std::size_t limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int&) const override {
    return to_bytes(input).size() <= limit_ ? Acceptable : Invalid;
  }

 private:
  std::size_t limit_;
};

// The entries of `folder` whose names show as `name`.
std::vector<std::string> entries_shown_as(const std::string& folder, const QString& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string bytes = entry.path().filename().string();
    if (from_bytes(bytes) == name) found.push_back(bytes);
  }
  return found;
}

std::string name_bytes(const std::string& folder, const QString& name) {
  if (!name.contains(QChar::ReplacementCharacter)) return to_bytes(name);
  const auto found = entries_shown_as(folder.empty() ? "." : folder, name);
  return found.size() == 1 ? found.front() : to_bytes(name);
}

}  // namespace

ByteField::ByteField(const QString& text, QWidget* parent)
    : QLineEdit(text, parent), bytes_(to_bytes(text)) {
  // Connected before any handler, so that handlers see the new bytes.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
    if (!setting_) bytes_ = to_bytes(shown);
  });
}

void ByteField::set_bytes(const std::string& bytes) {
  if (bytes == bytes_) return;
  bytes_ = bytes;
  const QString shown = from_bytes(bytes);
  setting_ = true;
  if (shown == text()) {
    emit textChanged(shown);
  } else {
    setText(shown);
    setCursorPosition(0);
  }
  setting_ = false;
}

void ByteField::limit_bytes(std::size_t limit) {
  // A text of n bytes never shows as more than n characters.
  setMaxLength(static_cast<int>(limit));
  setValidator(new ByteLimit(limit, this));
}

std::string path_bytes(const QString& path) {
  if (!path.contains(QChar::ReplacementCharacter)) return to_bytes(path);
  std::string bytes;
  const QStringList names = path.split('/');
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (i > 0) bytes += '/';
    bytes += name_bytes(bytes, names[i]);
  }
  return bytes;
}

}  // namespace kobl::window

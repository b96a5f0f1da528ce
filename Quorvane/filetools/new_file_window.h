#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorvane {

// The field text after an extension chip: "docs/plan.json" + "md" -> "docs/plan.md";
// an empty or blank field gives "untitled." + ext.
std::string applyExtension(std::string_view filename, std::string_view ext);

// The small window that creates a file under a typed name (sub-folders allowed). Return creates,
// Escape cancels; an error stays in the window until the next attempt. Not modal.
class NewFileWindowController final : public QDialog {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 220;
  static constexpr std::array<std::string_view, 7> quickExtensions{"md",   "txt",  "json", "docx",
                                                                   "xlsx", "pptx", "csv"};

  NewFileWindowController(std::filesystem::path directory,
                          std::optional<std::filesystem::path> templatesDirectory,
                          std::function<void(const std::filesystem::path&)> onCreated,
                          std::function<void()> onClose, QWidget* parent = nullptr);

  // Runs the creation with the current field text.
  void create();
  void applyExtension(std::string_view ext);

  QLineEdit* field() const { return field_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* createButton() const { return createButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QToolButton* extensionButton(std::string_view ext) const;

  // Every way of closing ends here; onClose runs once.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitHeight();

  std::filesystem::path directory_;
  std::optional<std::filesystem::path> templatesDirectory_;
  std::function<void(const std::filesystem::path&)> onCreated_;
  std::function<void()> onClose_;
  bool closed_ = false;

  QLineEdit* field_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::array<QToolButton*, quickExtensions.size()> chips_{};
};

}  // namespace quorvane

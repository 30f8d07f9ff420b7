// Binds a line edit to a text controller both ways: the controller's changes show in the field,
// and the user's edits (after the optional input formatter) reach the controller.
#pragma once

#include <functional>

#include "common/text_editing_controller.h"

class QLineEdit;

using TextInputFormatter = std::function<TextEditingValue(const TextEditingValue& oldValue,
                                                          const TextEditingValue& newValue)>;

// The binding lives as long as both; the field shows the controller's text at once.
void bindTextField(QLineEdit* field, TextEditingController* controller, TextInputFormatter formatter = {});

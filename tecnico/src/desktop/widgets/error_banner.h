// The error strip and the network-error notice of the account-backed lists.
#pragma once

#include <QWidget>

#include <functional>

class ObservableBool;
class ObservableText;
class WindowContext;

// Shown while not loading and the error is not empty: the translated error with a close icon.
QWidget* buildErrorBanner(WindowContext& ctx, ObservableBool* loading, ObservableText* err,
                          std::function<void()> close, QWidget* parent = nullptr);

// The account model's network error with a retry button.
QWidget* netWorkErrorWidget(WindowContext& ctx, QWidget* parent = nullptr);

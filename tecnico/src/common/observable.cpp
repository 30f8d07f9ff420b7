#include "common/observable.h"

namespace {

template <typename Owner, typename T, typename Signal>
void assign(Owner* owner, T& field, const T& value, Signal signal)
{
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT(owner->*signal)(field);
}

} // namespace

ObservableText::ObservableText(QString value, QObject* parent)
    : QObject(parent)
    , m_value(std::move(value))
{
}

void ObservableText::setValue(const QString& value)
{
    assign(this, m_value, value, &ObservableText::valueChanged);
}

ObservableBool::ObservableBool(bool value, QObject* parent)
    : QObject(parent)
    , m_value(value)
{
}

void ObservableBool::setValue(bool value)
{
    assign(this, m_value, value, &ObservableBool::valueChanged);
}

ObservableInt::ObservableInt(int value, QObject* parent)
    : QObject(parent)
    , m_value(value)
{
}

void ObservableInt::setValue(int value)
{
    assign(this, m_value, value, &ObservableInt::valueChanged);
}

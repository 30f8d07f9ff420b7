/*
 * Constructors store the initial value without signalling. Each setter goes through
 * assignAndNotify, so valueChanged fires only on a real change and carries the newly stored value.
 */
#include "common/observable.h"

#include "common/notify.h"

ObservableText::ObservableText(QString value, QObject* parent)
    : QObject(parent)
    , m_value(std::move(value))
{
}

void ObservableText::setValue(const QString& value)
{
    assignAndNotify(this, m_value, value, &ObservableText::valueChanged);
}

ObservableBool::ObservableBool(bool value, QObject* parent)
    : QObject(parent)
    , m_value(value)
{
}

void ObservableBool::setValue(bool value)
{
    assignAndNotify(this, m_value, value, &ObservableBool::valueChanged);
}

ObservableInt::ObservableInt(int value, QObject* parent)
    : QObject(parent)
    , m_value(value)
{
}

void ObservableInt::setValue(int value)
{
    assignAndNotify(this, m_value, value, &ObservableInt::valueChanged);
}

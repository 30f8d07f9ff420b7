// Single observable values that a model hands to a page or a page to a helper: the value
// and a signal when it changes. Setting an equal value signals nothing.
#pragma once

#include <QObject>
#include <QString>

class ObservableText final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ObservableText)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit ObservableText(QString value = {}, QObject* parent = nullptr);
    const QString& value() const { return m_value; }
    void setValue(const QString& value);

Q_SIGNALS:
    void valueChanged(const QString& value);

private:
    QString m_value;
};

class ObservableBool final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ObservableBool)
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit ObservableBool(bool value = false, QObject* parent = nullptr);
    bool value() const { return m_value; }
    void setValue(bool value);

Q_SIGNALS:
    void valueChanged(bool value);

private:
    bool m_value;
};

class ObservableInt final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ObservableInt)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit ObservableInt(int value = 0, QObject* parent = nullptr);
    int value() const { return m_value; }
    void setValue(int value);

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_value;
};

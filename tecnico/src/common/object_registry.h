#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <typeindex>
#include <utility>

// The window's shared objects by type and tag, where code that holds no reference finds them
// (the tab controller, the global session bundle, counters of other subsystems). One per
// window; never shared between windows.
class ObjectRegistry final {
public:
    ObjectRegistry() = default;
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    // Registers an object owned elsewhere; it drops out of the registry when it is destroyed.
    template <typename T>
    void put(T* object, const QString& tag = {})
    {
        Entry& e = m_entries[key<T>(tag)];
        e.owned.reset();
        e.object = object;
    }

    // Registers an object for the registry's (the window's) whole life.
    template <typename T>
    T* adopt(std::unique_ptr<T> object, const QString& tag = {})
    {
        T* raw = object.get();
        Entry& e = m_entries[key<T>(tag)];
        e.object = raw;
        e.owned = std::move(object);
        return raw;
    }

    template <typename T>
    T* find(const QString& tag = {}) const
    {
        auto it = m_entries.find(key<T>(tag));
        return it == m_entries.end() ? nullptr : static_cast<T*>(it->second.object.data());
    }

    template <typename T>
    void remove(const QString& tag = {})
    {
        m_entries.erase(key<T>(tag));
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        QPointer<QObject> object;
        std::unique_ptr<QObject> owned;
    };
    template <typename T>
    static std::pair<std::type_index, QString> key(const QString& tag)
    {
        static_assert(std::is_base_of_v<QObject, T>, "registered objects are QObjects");
        return {std::type_index(typeid(T)), tag};
    }

    std::map<std::pair<std::type_index, QString>, Entry> m_entries;
};

#pragma once

// Stores a new value and emits the owner's change signal with it; an equal value changes
// nothing and signals nothing.
template <typename Owner, typename T, typename Signal>
void assignAndNotify(Owner* owner, T& field, const T& value, Signal signal)
{
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT(owner->*signal)(field);
}

// Precompiled for every translation unit of the application and its tests.
#pragma once

#include <QtCore>
#include <QtGui>
#include <QtWidgets>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

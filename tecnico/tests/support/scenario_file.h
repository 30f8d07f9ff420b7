#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "standin.h"

namespace testsupport {

// Points the stand-in at a scenario for the life of the object.
class ScenarioFile final {
public:
    explicit ScenarioFile(const QByteArray& json)
    {
        const QString path = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size()) {
            throw std::runtime_error("cannot write the scenario");
        }
        f.close();
        qputenv("ONDARO_ENGINE_SCENARIO", path.toUtf8());
        StandIn::reset();
    }
    ~ScenarioFile()
    {
        qunsetenv("ONDARO_ENGINE_SCENARIO");
        StandIn::reset();
    }
    ScenarioFile(const ScenarioFile&) = delete;
    ScenarioFile& operator=(const ScenarioFile&) = delete;

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport

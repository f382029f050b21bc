#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// One running copy per program file name and user session.
//
// The marker is named after the program file's name without folder, in lower
// case, local to the user's session: Linux, a lock file in the user's runtime
// folder; Windows, a mutex under Local\ (the name of the running module's own
// file, whatever argv[0] says). A copy whose predecessor crashed becomes the
// first copy. Main thread only.
namespace zorvi::platform {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The process-wide part: claims the marker or finds that a first copy
    // holds it.
    explicit SingleInstance(const QString& programFilePath, QObject* parent = nullptr);
    ~SingleInstance() override;

    bool isFirstInstance() const;

    // First copy: answer restore requests of later copies with `restore`,
    // run on the main thread before the answer is sent.
    void listen(std::function<void()> restore);

    // Later copy: ask the first copy to restore and raise its window and wait
    // (bounded) until it has. Only the activation token that a Wayland
    // launcher gave this copy (XDG_ACTIVATION_TOKEN) is passed on. True when
    // the first answered.
    bool activateFirstInstance(int timeoutMs = 3000);

    // First copy, inside `restore`: the later copy's activation token, if it
    // sent a well-formed one; empty otherwise.
    QString activationToken() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace zorvi::platform

#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace norvu::testing {

// Runs `answer` on the modal message box once it is up and its buttons take input, from inside
// the box's own event loop.
inline void whenMessageBoxShows(std::function<void(QMessageBox*)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && std::ranges::all_of(box->buttons(), [](const QAbstractButton* b) {
                return b->isEnabled();
            })) {
            poll->stop();
            poll->deleteLater();
            answer(box);
        }
    });
    poll->start(10);
}

}  // namespace norvu::testing

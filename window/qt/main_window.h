#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include "panel/dialogs.h"
#include "panel/panel_view.h"
#include "panel/service_status.h"

class QLabel;
class QSocketNotifier;

namespace norvu {

class FileProbe;
class FlatFillButton;
class PanelController;
class TextReader;

// The window `Norvu`: a passive view. It builds its seven controls, hands each event to the
// controller and carries out the controller's PanelView and Dialogs calls. The title step at load
// is the only thing it decides itself.
class MainWindow final : public QWidget, public PanelView, public Dialogs {
    Q_OBJECT

public:
    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    /// Waits for the check after a run, should one still be asking, and drops its answer.
    ~MainWindow() override;

    /// From now on the window's events go to `controller`, which must outlive the window's use.
    void attach(PanelController& controller);
    /// The load event: the title from the version file, then the controller's start-up states.
    void load(const FileProbe& probe, TextReader& reader);
    /// Brings the window in front of the others, restored if it is minimised, and activates it.
    void comeForward();

    using QWidget::isEnabled;
    using QWidget::setEnabled;
    using QWidget::setVisible;

    void setCaption(Button button, std::string_view caption) override;
    void setEnabled(Button button, bool enabled) override;
    void setVisible(Button button, bool visible) override;
    [[nodiscard]] bool isEnabled(Button button) const override;
    void setStatusText(std::string_view text) override;
    void watchRunEnd(std::intptr_t waitable) override;

    bool confirm(Question question, std::string_view prompt, std::string_view title) override;
    void inform(std::string_view prompt, std::string_view title) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] FlatFillButton* button(Button which) const;
    // The watched run has ended: its check is asked on a thread of its own, whose answer comes
    // back through the event loop, so that the window answers meanwhile.
    void runHasEnded();
    void checkAnswered(std::optional<ServiceWord> word);

    PanelController* controller_ = nullptr;
    std::array<FlatFillButton*, buttonCount> buttons_{};  // by indexOf(Button)
    QLabel* status_ = nullptr;
    // Centres the window's frame, as far as it is known, on its screen's available area.
    void centreFrame();

    QSocketNotifier* runEnd_ = nullptr;  // on the descriptor of the run being watched
    std::thread check_;                  // asks the service manager after a run, and only that
    bool closed_ = false;  // closed since it was last shown: a check's answer raises nothing
    bool shownBefore_ = false;
    bool frameCentred_ = false;  // centred with the frame's extents known
};

}  // namespace norvu

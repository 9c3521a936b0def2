// CColorAdjustDlg: the colour adjust panel (dialog 270). Three sliders set
// the brightness (-100 to 100), contrast (-80 to 100) and saturation (-100
// to 100) of the shown video while it plays; button 1 resets all three to 0.
// Ranges, labels and the panel's place come from ColourAdjustModel.h.
//
// Preview: the panel hands the three values to a ColourPreview as it opens,
// on every slider notice (drag and drop) and on a reset. The main window
// connects it to the player's colour adjust followed by a redraw of the
// video, so the panel never touches the player itself.
//
// Closing. Escape, the close box (and the design's command 2) store: the
// panel emits Stored(values) for the main window to keep, then hides and
// deletes itself (later, from the event loop; hold it in a QPointer). The
// main window's own close (its command 1127 while the panel is open) simply
// deletes the panel: nothing is stored, and the next panel starts from the
// values stored before. Enter resets, as the dialog's default button.
//
// The sliders tell the panel through their signals (they post nothing);
// every child is drawn white on black. Controls keep their IDs as object
// names: sliders ctl_1140 to ctl_1142, labels ctl_1146 to ctl_1148, the
// reset button ctl_1 and its label ctl_1149.
#pragma once

#include "frontend/ColourAdjustModel.h"

#include <QDialog>

#include <functional>
#include <vector>

class CBitmapSlider;
class QLabel;

using ColourPreview = std::function<void(const ColourAdjustValues&)>;

class CColorAdjustDlg : public QDialog {
    Q_OBJECT
public:
    // Starts from `stored` and hands it to `preview` at once. `owner` is the
    // main window.
    CColorAdjustDlg(const ColourAdjustValues& stored, ColourPreview preview, QWidget* owner = nullptr);

    ColourAdjustValues Values() const;
    // Button 1: all three to 0, previewed at once.
    void Reset();
    // Labels and caption again from the string catalogue (language change).
    void ReapplyTexts();

signals:
    // The panel closed itself; the main window keeps these values.
    void Stored(const ColourAdjustValues& values);

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Preview();

    ColourPreview preview_;
    std::vector<CBitmapSlider*> sliders_;  // in the order of ColourAdjustSliders()
    std::vector<QLabel*> labels_;
    QLabel* resetLabel_ = nullptr;
};

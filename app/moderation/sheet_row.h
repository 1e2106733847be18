// One dense row of the moderation sheets: an icon, the label, a chevron when
// more follows. A danger row draws its icon and label in the danger colour.
#pragma once

#include <QtCore/QString>

#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

struct SheetRowLook {
    Icon icon;
    QString label;
    bool chevron = false;
    bool danger = false;
};

class ModerationSheetRow : public Pressable {
public:
    ModerationSheetRow(SheetRowLook look, QWidget* parent);

    // A new label (the words of a new language).
    void setLabel(const QString& label);
    const QString& label() const { return _look.label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetRowLook _look;
};

// The overlay named `name` shown over `window` now, if any.
QWidget* shownOverlayOf(QWidget* window, const QString& name);

}  // namespace kestu

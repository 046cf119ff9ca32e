#pragma once

#include <QFont>
#include <QWidget>

// The client's window font: Microsoft YaHei UI where it exists, a CJK font
// of the system otherwise, 16 px.
inline void ApplyClientFont(QWidget *widget)
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(16);
    widget->setFont(font);
}

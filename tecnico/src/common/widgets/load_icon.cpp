/*
 * Builds a fixed square label with the application icon drawn at device pixels, so it stays sharp
 * on high-density screens.
 */
#include "common/widgets/load_icon.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

QLabel* loadIcon(double size, QWidget* parent)
{
    const int lado = static_cast<int>(std::lround(size));
    auto* rotulo = new QLabel(parent);
    rotulo->setObjectName(QStringLiteral("appIcon"));
    rotulo->setFixedSize(lado, lado);
    const qreal escala = rotulo->devicePixelRatioF();
    // Pixels round up: size 21 at ratio 1.25 gives 26.25, so 27.
    const QSize pixels(static_cast<int>(std::ceil(lado * escala)), static_cast<int>(std::ceil(lado * escala)));

    QPixmap imagem(QStringLiteral(":/assets/icon.png"));
    if (imagem.isNull()) {
        QSvgRenderer vetor(QStringLiteral(":/assets/icon.svg"));
        if (vetor.isValid()) {
            // The SVG is drawn over the whole square pixmap, while the PNG keeps its aspect ratio.
            imagem = QPixmap(pixels);
            imagem.fill(Qt::transparent);
            QPainter p(&imagem);
            vetor.render(&p);
        }
    } else {
        imagem = imagem.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // If neither asset loads, the label stays empty at its fixed size.
    if (!imagem.isNull()) {
        imagem.setDevicePixelRatio(escala);
        rotulo->setPixmap(imagem);
    }
    return rotulo;
}

// Draws the window's pictures (slot states, done bar, connection bars, banner, icon)
// into PNG files. Run once by hand when a picture changes; the PNGs are committed
// under res/ and compiled into the program as Qt resources.
//
//   netkivo3-make-pictures <output folder>
//   netkivo3-make-pictures --icons <folder>   the program icon for the hicolor theme,
//                                             <folder>/<N>x<N>/apps/netkivo3.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct SlotPicture {
  const char* file;
  QColor top;
  QColor bottom;
};

// The five states of a slot: idle, downloading, passed, failed, reset.
const SlotPicture kSlotPictures[] = {
    {"slot_idle.png", QColor(0xd6, 0xd6, 0xd6), QColor(0xa9, 0xa9, 0xa9)},
    {"slot_download.png", QColor(0xff, 0xff, 0xff), QColor(0xe4, 0xe8, 0xec)},
    {"slot_pass.png", QColor(0x7b, 0xd8, 0x6b), QColor(0x2e, 0x9a, 0x32)},
    {"slot_fail.png", QColor(0xf2, 0x7a, 0x6e), QColor(0xc4, 0x22, 0x1c)},
    {"slot_reset.png", QColor(0x7d, 0xae, 0xf2), QColor(0x27, 0x5c, 0xc4)},
};

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A rounded panel with a vertical gradient, a light upper sheen and a dark rim.
void DrawPanel(QPainter& p, const QRectF& r, QColor top, QColor bottom, qreal radius) {
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  QPainterPath body;
  body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.fillPath(body, fill);

  QRectF sheen = r.adjusted(2, 2, -2, -r.height() * 0.55);
  QLinearGradient gloss(sheen.topLeft(), sheen.bottomLeft());
  gloss.setColorAt(0, QColor(255, 255, 255, 110));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  QPainterPath sheenPath;
  sheenPath.addRoundedRect(sheen, radius - 1, radius - 1);
  p.fillPath(sheenPath, gloss);

  p.setPen(QPen(bottom.darker(150), 1));
  p.drawPath(body);
}

bool Save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + "/" + name;
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QImage SlotImage(const SlotPicture& pic) {
  QImage image = Blank(103, 65);
  QPainter p(&image);
  DrawPanel(p, QRectF(0, 0, 103, 65), pic.top, pic.bottom, 6);
  return image;
}

QImage Bar(QColor top, QColor bottom) {
  QImage image = Blank(103, 23);
  QPainter p(&image);
  DrawPanel(p, QRectF(0, 0, 103, 23), top, bottom, 4);
  return image;
}

// A download arrow pointing down: a shaft of half-width shaftHalf from top to
// shaftBottom around x = cx, then a head of half-width headHalf down to tip.
QPainterPath DownArrow(qreal cx, qreal top, qreal shaftHalf, qreal headHalf, qreal shaftBottom,
                       qreal tip) {
  QPainterPath arrow;
  arrow.moveTo(cx - shaftHalf, top);
  arrow.lineTo(cx + shaftHalf, top);
  arrow.lineTo(cx + shaftHalf, shaftBottom);
  arrow.lineTo(cx + headHalf, shaftBottom);
  arrow.lineTo(cx, tip);
  arrow.lineTo(cx - headHalf, shaftBottom);
  arrow.lineTo(cx - shaftHalf, shaftBottom);
  arrow.closeSubpath();
  return arrow;
}

QImage Banner() {
  QImage image(856, 72, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 856, 72);
  sky.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
  sky.setColorAt(0.6, QColor(0x1d, 0x4f, 0x9a));
  sky.setColorAt(1, QColor(0x2c, 0x7f, 0xc8));
  p.fillRect(image.rect(), sky);
  // Eight small device outlines on the right, one per slot.
  p.setPen(QPen(QColor(255, 255, 255, 90), 2));
  for (int i = 0; i < 8; ++i) {
    QRectF phone(470 + i * 46, 14, 26, 44);
    p.drawRoundedRect(phone, 5, 5);
    p.drawLine(QPointF(phone.center().x() - 4, phone.bottom() - 6),
               QPointF(phone.center().x() + 4, phone.bottom() - 6));
  }
  // A thin light line along the bottom edge.
  p.fillRect(QRectF(0, 69, 856, 3), QColor(0x8c, 0xc8, 0xf5));
  // The download arrow at the left, beside where the title text goes.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawPath(DownArrow(44, 14, 8, 18, 34, 54));
  p.drawRect(QRectF(24, 57, 40, 4));
  return image;
}

// Drawn on a 64-unit grid and scaled, so every size is drawn rather than resampled.
QImage Icon(int size = 64) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.scale(size / 64.0, size / 64.0);
  DrawPanel(p, QRectF(14, 2, 36, 60), QColor(0x3a, 0x6f, 0xc4), QColor(0x10, 0x2a, 0x5c), 7);
  p.fillRect(QRectF(19, 9, 26, 40), QColor(0xe8, 0xf2, 0xfc));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0x9a, 0x32));
  p.drawPath(DownArrow(32, 14, 4, 10, 27, 39));
  p.setBrush(QColor(0xe8, 0xf2, 0xfc));
  p.drawEllipse(QPointF(32, 55), 3, 3);
  return image;
}

}  // namespace

// The icon sizes desktops look for in the hicolor theme.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

int SaveIcons(const QString& folder) {
  bool ok = true;
  for (int size : kIconSizes) {
    const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
    ok &= QDir().mkpath(dir) && Save(Icon(size), dir, "netkivo3.png");
  }
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc == 3 && QString(argv[1]) == "--icons") return SaveIcons(QString::fromLocal8Bit(argv[2]));
  if (argc != 2 || QString(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: %s <output folder> | --icons <folder>\n"
                 "Draws the NetKivo3 window pictures as PNG files.\n", argv[0]);
    return argc == 2 ? 0 : 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;
  for (const SlotPicture& pic : kSlotPictures) ok &= Save(SlotImage(pic), folder, pic.file);
  ok &= Save(Bar(QColor(0x8b, 0xe0, 0x7a), QColor(0x2e, 0x9a, 0x32)), folder, "done_bar.png");
  ok &= Save(Bar(QColor(0xc9, 0xea, 0xfc), QColor(0x6c, 0xbd, 0xec)), folder,
             "connect_on.png");
  ok &= Save(Bar(QColor(0xd6, 0xd6, 0xd6), QColor(0xa9, 0xa9, 0xa9)), folder,
             "connect_off.png");
  ok &= Save(Banner(), folder, "banner.png");
  ok &= Save(Icon(), folder, "netkivo3.png");
  return ok ? 0 : 1;
}

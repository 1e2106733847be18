// Icons are glyphs of the Material Icons font (Debian's
// fonts-material-design-icons-iconfont), named as in that set.
#pragma once

#include <QtGui/QFont>

// Used below only in references, so declarations are enough. QFont is returned by value and its
// header is included in full; that also brings in Qt::LayoutDirection.
class QPainter;
class QRectF;
class QColor;

namespace kestu {

// A glyph by its character code and nothing else, cheap to pass by value and usable in constant
// expressions, as the table below needs. Size, colour and direction are given at each call to
// paintIcon, so one Icon serves at any size.
struct Icon {
    // One UTF-16 unit, since paintIcon turns it into a single QChar; a code above 0xffff would
    // need a surrogate pair and does not fit. 0 stands for no icon, which makes Icon{} empty, as
    // in the default argument of GlossyAvatar's constructor.
    char16_t code = 0;

    // paintIcon returns before touching the painter when this is true, so an empty icon can be
    // passed to it without a check first.
    bool isNull() const { return code == 0; }
    // Compares the codes, so two names with the same code would count as the same icon.
    // pointsAlongReading relies on this to recognise its icons.
    bool operator==(const Icon&) const = default;
};

namespace Icons {
// The codes in this table lie in Unicode's private use area (U+E000 to U+F8FF), where the font
// alone gives them a shape: in another font the same code shows something else or an empty box.
// Icons are found by name, so the order has no effect and a new entry can go anywhere. With inline
// the program holds one object per name, however many sources include this header.
inline constexpr Icon autoAwesome{0xe65f};
inline constexpr Icon autoFixHigh{0xe663};
inline constexpr Icon colorize{0xe3b8};
inline constexpr Icon infoOutline{0xe88f};
inline constexpr Icon remove{0xe15b};
inline constexpr Icon texture{0xe421};
inline constexpr Icon wallpaper{0xe1bc};
inline constexpr Icon accountCircle{0xe853};
inline constexpr Icon add{0xe145};
inline constexpr Icon addPhoto{0xe43e};
inline constexpr Icon adminPanelSettings{0xef3d};
inline constexpr Icon ampStories{0xea13};
inline constexpr Icon apps{0xe5c3};
// Listed in pointsAlongReading, so the paintIcon that takes a direction flips it in right to left.
// Nothing in this table marks such icons: a new one that should flip has to be added to that
// function.
inline constexpr Icon arrowBack{0xe5c4};
inline constexpr Icon arrowDownward{0xe5db};
inline constexpr Icon arrowUpward{0xe5d8};
inline constexpr Icon article{0xef42};
inline constexpr Icon attachFile{0xe226};
inline constexpr Icon block{0xe14b};
inline constexpr Icon bookmark{0xe866};
inline constexpr Icon book{0xe865};
inline constexpr Icon cloudDownload{0xe2c0};
inline constexpr Icon description{0xe873};
inline constexpr Icon call{0xe0b0};
inline constexpr Icon callEnd{0xe0b1};
inline constexpr Icon campaign{0xef49};
inline constexpr Icon chatBubble{0xe0ca};
inline constexpr Icon chatBubbleOutline{0xe0cb};
inline constexpr Icon check{0xe5ca};
inline constexpr Icon checkBox{0xe834};
inline constexpr Icon checkBoxOutlineBlank{0xe835};
inline constexpr Icon checkCircle{0xe86c};
// Flipped in right to left, as chevronRight is. A caller that passes its direction to paintIcon
// keeps the same name for both directions; swapping the two names as well would cancel the flip.
inline constexpr Icon chevronLeft{0xe5cb};
inline constexpr Icon moreVert{0xe5d4};
inline constexpr Icon rateReview{0xe560};
inline constexpr Icon brightness6{0xe3ab};
inline constexpr Icon chevronRight{0xe5cc};
inline constexpr Icon close{0xe5cd};
inline constexpr Icon code{0xe86f};
inline constexpr Icon contentCopy{0xe14d};
inline constexpr Icon dashboard{0xe871};
inline constexpr Icon deleteForever{0xe92b};
inline constexpr Icon deleteOutline{0xe92e};
inline constexpr Icon devices{0xe1b1};
inline constexpr Icon directionsCar{0xe531};
inline constexpr Icon download{0xf090};
inline constexpr Icon downloading{0xf001};
inline constexpr Icon dragHandle{0xe25d};
inline constexpr Icon edit{0xe3c9};
inline constexpr Icon feedback{0xe87f};
inline constexpr Icon formatBold{0xe238};
inline constexpr Icon formatItalic{0xe23f};
inline constexpr Icon formatListBulleted{0xe241};
inline constexpr Icon formatListNumbered{0xe242};
inline constexpr Icon formatQuote{0xe244};
inline constexpr Icon formatStrikethrough{0xe257};
inline constexpr Icon graphicEq{0xe1b8};
inline constexpr Icon gridView{0xe9b0};
inline constexpr Icon group{0xe7ef};
inline constexpr Icon headphones{0xf01f};
inline constexpr Icon helpOutline{0xe8fd};
inline constexpr Icon horizontalRule{0xf108};
inline constexpr Icon hourglassEmpty{0xe88b};
inline constexpr Icon image{0xe3f4};
inline constexpr Icon insertDriveFile{0xe24d};
inline constexpr Icon musicNote{0xe405};
inline constexpr Icon videocam{0xe04b};
inline constexpr Icon info{0xe88e};
inline constexpr Icon laptop{0xe31e};
inline constexpr Icon link{0xe157};
inline constexpr Icon lock{0xe897};
inline constexpr Icon logout{0xe9ba};
inline constexpr Icon menuBook{0xea19};
inline constexpr Icon mic{0xe029};
inline constexpr Icon monitorHeart{0xeaa2};
inline constexpr Icon newspaper{0xeb81};
inline constexpr Icon notifications{0xe7f4};
inline constexpr Icon openInNew{0xe89e};
inline constexpr Icon openWith{0xe89f};
inline constexpr Icon palette{0xe40a};
inline constexpr Icon person{0xe7fd};
inline constexpr Icon personOff{0xe510};
inline constexpr Icon personOutline{0xe7ff};
inline constexpr Icon phoneAndroid{0xe324};
inline constexpr Icon phoneIphone{0xe325};
inline constexpr Icon pictureAsPdf{0xe415};
inline constexpr Icon playArrow{0xe037};
inline constexpr Icon refresh{0xe5d5};
inline constexpr Icon backspace{0xe14a};
inline constexpr Icon gridOn{0xe3ec};
// Not in pointsAlongReading, so this one and keyboardArrowRight keep their shape in either
// direction.
inline constexpr Icon keyboardArrowLeft{0xe314};
inline constexpr Icon keyboardArrowRight{0xe315};
inline constexpr Icon leaderboard{0xf20c};
inline constexpr Icon lightbulbOutline{0xe90f};
inline constexpr Icon rotateRight{0xe41a};
inline constexpr Icon restartAlt{0xf053};
inline constexpr Icon science{0xea4b};
inline constexpr Icon sdCard{0xe623};
inline constexpr Icon search{0xe8b6};
inline constexpr Icon send{0xe163};
inline constexpr Icon shoppingBag{0xf1cc};
inline constexpr Icon addShoppingCart{0xe854};
inline constexpr Icon expandLess{0xe5ce};
inline constexpr Icon expandMore{0xe5cf};
inline constexpr Icon settings{0xe8b8};
inline constexpr Icon shield{0xe9e0};
inline constexpr Icon shortText{0xe261};
inline constexpr Icon smartToy{0xf06c};
inline constexpr Icon sportsEsports{0xea28};
inline constexpr Icon sportsTennis{0xea32};
inline constexpr Icon stickyNote{0xf1fc};
inline constexpr Icon systemUpdate{0xe62a};
inline constexpr Icon translate{0xe8e2};
inline constexpr Icon tune{0xe429};
inline constexpr Icon upload{0xf09b};
inline constexpr Icon verified{0xef76};
inline constexpr Icon visibility{0xe8f4};
inline constexpr Icon visibilityOff{0xe8f5};
inline constexpr Icon exposurePlus1{0xe800};
inline constexpr Icon timer{0xe425};
inline constexpr Icon checklist{0xe6b1};
inline constexpr Icon starBorder{0xe83a};
inline constexpr Icon favoriteBorder{0xe87e};
inline constexpr Icon calculate{0xea5f};
inline constexpr Icon widgets{0xe1bd};
inline constexpr Icon keyboardArrowUp{0xe316};
inline constexpr Icon keyboardArrowDown{0xe313};
}  // namespace Icons

// The icon font at a pixel size.
QFont iconFont(double pixelSize);

// Draws the icon centred in `rect` at `size` pixels.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color);

// Whether the icon points along the reading direction (a way back, a way on,
// sending), so that right-to-left text shows it mirrored.
bool pointsAlongReading(Icon icon);

// paintIcon for a control laid out in `direction`: in right to left, icons
// that point along the reading direction are drawn mirrored.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color,
               Qt::LayoutDirection direction);

}  // namespace kestu

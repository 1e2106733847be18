/*
 * Gives topic slugs a display name per language and keeps one fetched list of tags for the whole
 * process. Names come from a compiled-in table and, for further languages, from maps built on
 * first use, with English as the fallback. The fetched list and the fetch under way sit in
 * function-local statics shared by all callers. load() answers from the kept list, else joins the
 * running fetch, else starts one. Nothing here locks that state, so its users have to stay on one
 * thread.
 */
#include "app/feed/tags.h"

#include <array>
#include <map>

#include <QtCore/QHash>

#include "app/net/api_content.h"

namespace kestu {

namespace {

// The slug is compared as Latin-1 and so must stay ASCII; the names are UTF-8 and need fromUtf8
// when read.
struct TagNames {
    const char* slug;
    const char* english;
    const char* russian;
    const char* arabic;
};

// clang-format off
constexpr std::array<TagNames, 55> tagTable = {{
    {"news", "News", "Новости", "أخبار"},
    {"politics", "Politics", "Политика", "سياسة"},
    {"business", "Business", "Бизнес", "أعمال"},
    {"finance", "Finance", "Финансы", "مال"},
    {"crypto", "Crypto", "Крипто", "عملات رقمية"},
    {"tech", "Tech", "Технологии", "تقنية"},
    {"programming", "Programming", "Программирование", "برمجة"},
    {"science", "Science", "Наука", "علوم"},
    {"education", "Education", "Образование", "تعليم"},
    {"history", "History", "История", "تاريخ"},
    {"books", "Books", "Книги", "كتب"},
    {"art", "Art", "Искусство", "فن"},
    {"music", "Music", "Музыка", "موسيقى"},
    {"movies", "Movies", "Кино", "أفلام"},
    {"anime", "Anime", "Аниме", "أنمي"},
    {"gaming", "Gaming", "Игры", "ألعاب"},
    {"cybersport", "Cybersport", "Киберспорт", "رياضة إلكترونية"},
    {"streaming", "Streaming", "Стримы", "بث مباشر"},
    {"humor", "Humor", "Юмор", "فكاهة"},
    {"memes", "Memes", "Мемы", "ميمات"},
    {"sport", "Sport", "Спорт", "رياضة"},
    {"football", "Football", "Футбол", "كرة القدم"},
    {"basketball", "Basketball", "Баскетбол", "كرة السلة"},
    {"hockey", "Hockey", "Хоккей", "هوكي"},
    {"motorsport", "Motorsport", "Автоспорт", "رياضة المحركات"},
    {"fitness", "Fitness", "Фитнес", "لياقة"},
    {"extreme", "Extreme", "Экстрим", "رياضات خطرة"},
    {"dance", "Dance", "Танцы", "رقص"},
    {"health", "Health", "Здоровье", "صحة"},
    {"beauty", "Beauty", "Красота", "جمال"},
    {"fashion", "Fashion", "Мода", "موضة"},
    {"food", "Food", "Еда", "طعام"},
    {"travel", "Travel", "Путешествия", "سفر"},
    {"nature", "Nature", "Природа", "طبيعة"},
    {"animals", "Animals", "Животные", "حيوانات"},
    {"pets", "Pets", "Питомцы", "حيوانات أليفة"},
    {"countryside", "Countryside", "Деревня", "ريف"},
    {"garden", "Garden", "Сад и огород", "حديقة"},
    {"home", "Home", "Дом", "منزل"},
    {"diy", "DIY", "Своими руками", "اصنعها بنفسك"},
    {"construction", "Construction", "Стройка", "بناء"},
    {"cars", "Cars", "Авто", "سيارات"},
    {"fishing", "Fishing", "Рыбалка", "صيد السمك"},
    {"hunting", "Hunting", "Охота", "صيد"},
    {"hiking", "Hiking", "Походы", "رحلات المشي"},
    {"weather", "Weather", "Погода", "طقس"},
    {"family", "Family", "Семья", "عائلة"},
    {"kids", "Kids", "Дети", "أطفال"},
    {"relationships", "Relationships", "Отношения", "علاقات"},
    {"psychology", "Psychology", "Психология", "علم النفس"},
    {"religion", "Religion", "Религия", "دين"},
    {"military", "Military", "Армия", "عسكري"},
    {"photography", "Photography", "Фотография", "تصوير"},
    {"gambling", "Gambling", "Азарт", "قمار"},
    {"adult", "Adult", "18+", "للبالغين"},
}};
// clang-format on

using TagLanguageMap = QHash<QString, QString>;

// Keyed by bare language code, then by slug. A language may cover only part of the table, since
// tagName() falls back to English for a missing entry.
const QHash<QString, TagLanguageMap>& tagFurtherLanguages()
{
    static const QHash<QString, TagLanguageMap> maps = [] {
        QHash<QString, TagLanguageMap> out;
        out.insert(QStringLiteral("zh"),
                   {{"news", "新闻"},       {"politics", "政治"},   {"business", "商业"},     {"finance", "金融"},
                    {"crypto", "加密货币"}, {"tech", "科技"},       {"programming", "编程"},  {"science", "科学"},
                    {"education", "教育"},  {"history", "历史"},    {"books", "书籍"},        {"art", "艺术"},
                    {"music", "音乐"},      {"movies", "电影"},     {"anime", "动漫"},        {"gaming", "游戏"},
                    {"cybersport", "电竞"}, {"streaming", "直播"},  {"humor", "幽默"},        {"memes", "梗图"},
                    {"sport", "体育"},      {"football", "足球"},   {"basketball", "篮球"},   {"hockey", "冰球"},
                    {"motorsport", "赛车"}, {"fitness", "健身"},    {"extreme", "极限运动"},  {"dance", "舞蹈"},
                    {"health", "健康"},     {"beauty", "美妆"},     {"fashion", "时尚"},      {"food", "美食"},
                    {"travel", "旅行"},     {"nature", "自然"},     {"animals", "动物"},      {"pets", "宠物"},
                    {"countryside", "乡村"}, {"garden", "园艺"},    {"home", "家居"},         {"diy", "手工DIY"},
                    {"construction", "建筑"}, {"cars", "汽车"},     {"fishing", "钓鱼"},      {"hunting", "狩猎"},
                    {"hiking", "徒步"},     {"weather", "天气"},    {"family", "家庭"},       {"kids", "儿童"},
                    {"relationships", "情感"}, {"psychology", "心理"}, {"religion", "宗教"},  {"military", "军事"},
                    {"photography", "摄影"}, {"gambling", "博彩"},  {"adult", "18+"}});
        // A partial list: "crypto" has no entry here, so with "hi" it is shown as "Crypto".
        out.insert(QStringLiteral("hi"),
                   {{"news", "समाचार"},      {"politics", "राजनीति"},  {"business", "व्यापार"},  {"finance", "वित्त"},
                    {"tech", "तकनीक"},       {"science", "विज्ञान"},  {"education", "शिक्षा"},  {"history", "इतिहास"},
                    {"books", "किताबें"},      {"art", "कला"},          {"music", "संगीत"},       {"movies", "फ़िल्में"},
                    {"gaming", "गेमिंग"},      {"humor", "हास्य"},        {"sport", "खेल"},          {"football", "फ़ुटबॉल"},
                    {"health", "स्वास्थ्य"},     {"fashion", "फ़ैशन"},      {"food", "भोजन"},         {"travel", "यात्रा"},
                    {"nature", "प्रकृति"},      {"animals", "जानवर"},     {"family", "परिवार"},     {"religion", "धर्म"},
                    {"weather", "मौसम"},       {"adult", "18+"}});
        return out;
    }();
    return maps;
}

}  // namespace

// The slugs in table order. The pointers refer to string literals, so they stay valid for the life
// of the program.
const std::vector<const char*>& tagSlugs()
{
    static const std::vector<const char*> slugs = [] {
        std::vector<const char*> out;
        for (const auto& row : tagTable)
            out.push_back(row.slug);
        return out;
    }();
    return slugs;
}

// An unknown slug comes back unchanged, so a tag missing from the table still shows some text.
QString tagName(const QString& languageCode, const QString& slug)
{
    const TagNames* row = nullptr;
    // The scan runs to the end without a break, which gives the right row because slugs are unique
    // in the table; with a duplicate, the later row would win.
    for (const auto& candidate : tagTable)
        if (slug == QLatin1String(candidate.slug))
            row = &candidate;
    if (!row)
        return slug;
    // Cuts region and script off with either separator: "zh_Hans_CN" and "zh-CN" both become "zh".
    // The case is kept and the comparisons below are case-sensitive, so codes must arrive in lower
    // case to match.
    const QString code = languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    if (code == QLatin1String("ru"))
        return QString::fromUtf8(row->russian);
    if (code == QLatin1String("ar"))
        return QString::fromUtf8(row->arabic);
    // The iterator may be compared with a constEnd() from a second call because each call returns
    // the same static map.
    const auto map = tagFurtherLanguages().constFind(code);
    if (map != tagFurtherLanguages().constEnd()) {
        const auto name = map->constFind(slug);
        if (name != map->constEnd())
            return *name;
    }
    return QString::fromUtf8(row->english);
}

// No value means nothing has been fetched yet. A fetched list that is empty still counts as a
// value and is not asked for again.
std::optional<std::vector<Tag>>& TagVocabulary::cached()
{
    static std::optional<std::vector<Tag>> list;
    return list;
}

// Holds a value only while a fetch is under way, so that later callers can wait for the same
// result.
std::optional<Future<std::vector<Tag>>>& TagVocabulary::inFlight()
{
    static std::optional<Future<std::vector<Tag>>> fetch;
    return fetch;
}

// Makes the next load() start a new fetch. Callers already waiting hold their own handle to the
// earlier one and still get its result.
void TagVocabulary::reset()
{
    cached().reset();
    inFlight().reset();
}

// A failed fetch reaches the caller as an empty list, not as an exception. It is not kept, so the
// next call tries again.
QCoro::Task<std::vector<Tag>> TagVocabulary::load(ApiService& api)
{
    // A copy: the coroutine's promise moves from a non-const lvalue, which
    // would empty the kept list for every later caller.
    if (cached())
        co_return std::vector<Tag>(*cached());
    // Held here: a fetch that fails at once (no connection) clears
    // inFlight() before this line is left.
    std::optional<Future<std::vector<Tag>>> shared = inFlight();
    if (!shared) {
        Completer<std::vector<Tag>> done;
        shared = done.future();
        // Stored before the fetch starts: the coroutine runs at once up to its first suspension
        // and may even finish there. Storing afterwards would put back a future whose fetch is
        // already over.
        inFlight() = shared;
        // Service and completer are passed as parameters, not captured: parameters live in the
        // coroutine frame, while captures would go with the lambda at the end of this block. The
        // service is a reference, so it must outlive the request.
        auto fetch = [](ApiService& service, Completer<std::vector<Tag>> out) -> QCoro::Task<void> {
            try {
                auto call = api::tags(service);
                std::vector<Tag> list = co_await call;
                // The list is copied here because it is moved into the completer below. Both
                // statics are settled before completing, so a waiter that then calls load() again
                // finds the kept list.
                cached() = list;
                inFlight().reset();
                out.complete(std::move(list));
            } catch (...) {
                inFlight().reset();
                // Completing on failure too releases the waiters, which would otherwise never
                // resume.
                out.complete({});
            }
        };
        runLogged(fetch(api, done), QStringLiteral("tags"));
    }
    // This handle belongs to the waiting coroutine, so clearing inFlight() meanwhile does not
    // affect it.
    const Future<std::vector<Tag>> waiting = *shared;
    co_return co_await waiting;
}

}  // namespace kestu

/*
 * Builds the ready-made bots as plain data, with no state that changes. templateBot compares the
 * id and calls one builder; the builder picks a language branch and composes its commands with
 * botTemplateCommand and botTemplateOf. A conversation is held together by text alone: a button
 * sends its label, and commandFor finds the command that has this label among its words. So in
 * each branch a label and the word it leads to must be changed together. The two tables at the top
 * and the comparisons in templateBot are tied only by the id strings.
 */
#include "app/protocol/bot_templates.h"

#include <array>

namespace kestu {

namespace {

// The order here is the order botTemplates hands out. The size is written out, so a new row needs
// a higher number, and a number higher than the rows would leave entries with a null id. The ids
// marked `soon` have no branch in templateBot and get its closing one-command bot.
constexpr std::array<BotTemplate, 9> kBotTemplates{{
    {"card", "badge", 0xFF3B82F6, false, false},
    {"faq", "forum", 0xFF9B6BF2, false, false},
    {"welcome", "waving_hand", 0xFF2BB5B0, false, false},
    {"promo", "confirmation_number", 0xFFE05A8A, false, false},
    {"quiz", "quiz", 0xFFF2A93B, true, false},
    {"pet", "pets", 0xFFB07A4F, true, false},
    {"booking", "event_available", 0xFF34B36B, false, true},
    {"orders", "shopping_bag", 0xFFE0663A, false, true},
    {"reminder", "alarm", 0xFF5B8DEF, false, true},
}};

// Both languages of one template sit in one row. Plain pointers keep the table constant data;
// templateWords makes QStrings only from the row it returns.
struct BotTemplateWords {
    const char* id;
    const char* title;
    const char* description;
    const char* titleRu;
    const char* descriptionRu;
};

// Rows are found by id, so their order is free, but each id of kBotTemplates needs one here.
// Nothing checks this when compiling: a tile without a row gets two empty texts.
constexpr BotTemplateWords kBotTemplateWords[] = {
    {"card", "Business card", "A menu of buttons: prices, address, contacts", "Визитка",
     "Меню из кнопок: цены, адрес, контакты"},
    {"faq", "Q & A", "Answers the usual questions itself", "Вопрос — ответ", "Отвечает на частые вопросы сам"},
    {"welcome", "Welcome", "Greets newcomers and gives the rules", "Приветствие", "Встречает новичков, даёт правила"},
    {"promo", "Promo code", "Gives a discount to whoever writes", "Промокод", "Дарит скидку тем, кто написал"},
    {"quiz", "Quiz", "Questions with answers to pick", "Викторина", "Вопросы и варианты ответа"},
    {"pet", "Pet", "Fed and petted with buttons", "Питомец", "Его кормят и гладят кнопками"},
    {"booking", "Booking", "With a barber, a doctor, a tutor", "Запись", "К мастеру, врачу, на урок"},
    {"orders", "Orders", "Takes an order in a shop", "Заказы", "Принимает заказ в магазине"},
    {"reminder", "Reminder", "\"Time for the dentist\"", "Напоминалка", "«Пора к стоматологу»"},
};

// The literals hold Cyrillic, dashes and emoji, so they must be decoded as UTF-8; read as Latin-1,
// each Cyrillic letter would become two wrong characters. The parentheses matter at the call:
// u8("x") calls this function, while u8"x" is a C++ literal of another type.
QString u8(const char* text) { return QString::fromUtf8(text); }

// Words and buttons are literals, while the reply comes as a QString because a greeting has
// already been joined with the bot's name. The order of the buttons is kept.
BotCommand botTemplateCommand(std::initializer_list<const char*> words, const QString& reply,
                              std::initializer_list<const char*> buttons)
{
    BotCommand command;
    for (const char* word : words)
        command.words.push_back(u8(word));
    command.reply = reply;
    for (const char* button : buttons)
        command.buttons.push_back(u8(button));
    return command;
}

// The elements of an initializer list are constant, so the commands are copied into the
// definition, which then owns them. Their order counts, since commandFor returns the first match.
BotDefinition botTemplateOf(std::initializer_list<BotCommand> commands, const char* fallback)
{
    BotDefinition definition;
    definition.commands.assign(commands.begin(), commands.end());
    definition.fallback = u8(fallback);
    return definition;
}

// Greetings put the name between two texts and nothing else.
QString botSplice(const char* before, const QString& name, const char* after) { return u8(before) + name + u8(after); }

// A menu with a way back. "/start" or "Menu" offers three buttons; tapping "Prices" sends that
// word, the second command answers and offers "Menu", which is the second word of the first
// command, so the menu comes up again.
BotDefinition botCardTemplate(const QString& name, bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start", "Меню"}, botSplice("Здравствуйте! Это ", name, ". Что вас интересует?"),
                                {"Цены", "Адрес", "Контакты"}),
             botTemplateCommand(
                 {"Цены"}, u8("Наши цены:\n— услуга 1 — 1000 ₽\n— услуга 2 — 1500 ₽"),
                 {"Меню"}),
             botTemplateCommand({"Адрес"}, u8("Мы находимся: город, улица, дом. Открыто с 10 до 20."), {"Меню"}),
             botTemplateCommand({"Контакты"}, u8("Телефон: +7 000 000-00-00"), {"Меню"})},
            "Выберите, что вас интересует, кнопками ниже.");
    return botTemplateOf(
        {botTemplateCommand({"/start", "Menu"}, botSplice("Hello! This is ", name, ". What would you like to know?"),
                            {"Prices", "Address", "Contacts"}),
         botTemplateCommand({"Prices"}, u8("Our prices:\n— service 1 — $10\n— service 2 — $15"), {"Menu"}),
         botTemplateCommand({"Address"}, u8("We are at: city, street, number. Open 10 to 8."), {"Menu"}),
         botTemplateCommand({"Contacts"}, u8("Phone: +1 000 000 0000"), {"Menu"})},
        "Pick what you need with the buttons below.");
}

// The question mark is part of the word. norm strips slashes only at the front, so "how to order?"
// finds the command, while "how to order" without the mark gets the fallback.
BotDefinition botFaqTemplate(bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start", "Вопросы"}, u8("Привет! Я отвечу на частые вопросы. Выберите свой:"),
                                {"Как заказать?", "Доставка", "Оплата"}),
             botTemplateCommand({"Как заказать?"}, u8("Напишите, что хотите заказать, — мы ответим в течение часа."),
                                {"Вопросы"}),
             botTemplateCommand({"Доставка"}, u8("Доставляем за 1–3 дня. Самовывоз — бесплатно."), {"Вопросы"}),
             botTemplateCommand({"Оплата"}, u8("Картой или наличными при получении."), {"Вопросы"})},
            "Такого вопроса я не знаю. Нажмите «Вопросы».");
    // The fallback names "Questions" as the button to tap, so it has to change along with that
    // word of the first command and the buttons that carry it.
    return botTemplateOf(
        {botTemplateCommand({"/start", "Questions"}, u8("Hi! I answer the usual questions. Pick yours:"),
                            {"How to order?", "Delivery", "Payment"}),
         botTemplateCommand({"How to order?"}, u8("Write what you would like — we answer within an hour."),
                            {"Questions"}),
         botTemplateCommand({"Delivery"}, u8("We deliver in 1–3 days. Pick-up is free."), {"Questions"}),
         botTemplateCommand({"Payment"}, u8("By card, or cash on delivery."), {"Questions"})},
        "I do not know that one. Tap «Questions».");
}

// This one runs in a line and ends: "/start" leads to "Rules", which leads to "Where to start",
// whose reply has no buttons. No other word is given to the first command, so only the start word
// brings the greeting back. The fallback is empty.
BotDefinition botWelcomeTemplate(const QString& name, bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start"}, botSplice("Добро пожаловать! Я ", name, ". Рад, что вы с нами."),
                                {"Правила", "С чего начать"}),
             botTemplateCommand(
                 {"Правила"}, u8("1. Уважайте друг друга.\n2. Без спама и рекламы.\n3. Вопросы — в комнату «помощь»."),
                 {"С чего начать"}),
             botTemplateCommand({"С чего начать"}, u8("Расскажите о себе в комнате «знакомство» — и вперёд!"), {})},
            "");
    return botTemplateOf(
        {botTemplateCommand({"/start"}, botSplice("Welcome! I am ", name, ". Glad to have you here."),
                            {"Rules", "Where to start"}),
         botTemplateCommand({"Rules"}, u8("1. Be kind.\n2. No spam, no ads.\n3. Questions go to the «help» room."),
                            {"Where to start"}),
         botTemplateCommand({"Where to start"}, u8("Say hello in the «introductions» room — and off you go!"), {})},
        "");
}

// The code stands in the first reply and again in the fallback, so that a text matching no command
// is answered with it too. Both places, in both languages, must be changed together.
BotDefinition botPromoTemplate(bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start"},
                                u8("Спасибо, что написали! Ваш промокод: SALE10 — скидка 10% на первый заказ."),
                                {"Как применить?"}),
             botTemplateCommand({"Как применить?"}, u8("Назовите код при заказе или введите его в корзине."), {})},
            "Ваш промокод: SALE10.");
    return botTemplateOf(
        {botTemplateCommand({"/start"}, u8("Thanks for writing! Your code: SALE10 — 10% off your first order."),
                            {"How to use it?"}),
         botTemplateCommand({"How to use it?"}, u8("Say the code when you order, or enter it in the cart."), {})},
        "Your code: SALE10.");
}

// The quiz keeps no score and no current question: the text alone chooses the reply. "10" gets the
// third command, which offers the same numbers again; "8" moves on to the capitals; "Canberra"
// offers "Again", a word of the first command. An answer must therefore belong to one question
// only: a later question offering "8" would land back on the spider's reply, as the first match
// wins.
BotDefinition botQuizTemplate(bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start", "Ещё раз"}, u8("Викторина! Сколько ног у паука?"), {"6", "8", "10"}),
             botTemplateCommand({"8"}, u8("Верно! 🎉 А какая столица Австралии?"), {"Сидней", "Канберра", "Мельбурн"}),
             botTemplateCommand({"6", "10"}, u8("Не-а! Попробуй ещё."), {"6", "8", "10"}),
             botTemplateCommand({"Канберра"}, u8("Правильно! Ты знаток! 🏆"), {"Ещё раз"}),
             botTemplateCommand({"Сидней", "Мельбурн"}, u8("Мимо! Подумай ещё."), {"Сидней", "Канберра", "Мельбурн"})},
            "");
    return botTemplateOf(
        {botTemplateCommand({"/start", "Again"}, u8("Quiz time! How many legs does a spider have?"), {"6", "8", "10"}),
         botTemplateCommand({"8"}, u8("Right! 🎉 And the capital of Australia?"), {"Sydney", "Canberra", "Melbourne"}),
         botTemplateCommand({"6", "10"}, u8("Nope! Try again."), {"6", "8", "10"}),
         botTemplateCommand({"Canberra"}, u8("Correct! You are a champion! 🏆"), {"Again"}),
         botTemplateCommand({"Sydney", "Melbourne"}, u8("Missed! Think again."), {"Sydney", "Canberra", "Melbourne"})},
        "");
}

// Each command offers the same three buttons, so the play has no dead end. Nothing is remembered
// between taps: feeding twice gives the same reply twice.
BotDefinition botPetTemplate(const QString& name, bool ru)
{
    if (ru)
        return botTemplateOf(
            {botTemplateCommand({"/start"}, botSplice("Привет! Я ", name, " 🐾 Я немножко голодный…"),
                                {"Покормить", "Погладить", "Поиграть"}),
             botTemplateCommand({"Покормить"}, u8("Ням-ням! Спасибо! 😋"), {"Покормить", "Погладить", "Поиграть"}),
             botTemplateCommand({"Погладить"}, u8("Мрр… 💛"), {"Покормить", "Погладить", "Поиграть"}),
             botTemplateCommand({"Поиграть"}, u8("Ура! Бегу за мячиком! ⚽"), {"Покормить", "Погладить", "Поиграть"})},
            "Я не понял… Нажми на кнопку!");
    return botTemplateOf({botTemplateCommand({"/start"}, botSplice("Hi! I am ", name, " 🐾 I am a little hungry…"),
                                             {"Feed", "Pet", "Play"}),
                          botTemplateCommand({"Feed"}, u8("Yum! Thank you! 😋"), {"Feed", "Pet", "Play"}),
                          botTemplateCommand({"Pet"}, u8("Purr… 💛"), {"Feed", "Pet", "Play"}),
                          botTemplateCommand({"Play"}, u8("Yay! Chasing the ball! ⚽"), {"Feed", "Pet", "Play"})},
                         "I did not get that… Tap a button!");
}

}  // namespace

// The span points into the constant table, which lasts as long as the program, so callers may keep
// it.
std::span<const BotTemplate> botTemplates() { return kBotTemplates; }

std::pair<QString, QString> templateWords(const QString& id, bool russian)
{
    for (const BotTemplateWords& words : kBotTemplateWords) {
        // The comparison is exact, case included: "Card" finds no row. Each arm builds a pair of
        // QStrings, which gives the conditional one type.
        if (id == QLatin1String(words.id))
            return russian ? std::pair{u8(words.titleRu), u8(words.descriptionRu)}
                           : std::pair{u8(words.title), u8(words.description)};
    }
    return {};
}

// A template with content of its own needs a branch here as well as its rows in the two tables.
// The name is passed on only to the builders whose greeting uses it.
BotDefinition templateBot(const QString& id, const QString& name, bool russian)
{
    if (id == QLatin1String("card"))
        return botCardTemplate(name, russian);
    if (id == QLatin1String("faq"))
        return botFaqTemplate(russian);
    if (id == QLatin1String("welcome"))
        return botWelcomeTemplate(name, russian);
    if (id == QLatin1String("promo"))
        return botPromoTemplate(russian);
    if (id == QLatin1String("quiz"))
        return botQuizTemplate(russian);
    if (id == QLatin1String("pet"))
        return botPetTemplate(name, russian);
    const QString greeting = russian ? botSplice("Привет! Я ", name, ".") : botSplice("Hi! I am ", name, ".");
    // One command with one word and a reply that is not empty even for an empty name, so problem()
    // has no rule to report.
    return botTemplateOf({BotCommand(QStringList{QStringLiteral("/start")}, greeting)}, "");
}

}  // namespace kestu

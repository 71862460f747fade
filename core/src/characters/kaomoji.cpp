/*
 * Keeps the built-in kaomoji and the parts of the kaomoji builder as UTF-16 literals and turns
 * them into Qt strings the first time each list is asked for. Each list lives in a function-local
 * static, so the references handed out stay valid while the program runs and later calls convert
 * nothing. The flat list is derived from the groups, and its first call builds them too if nothing
 * has used them yet. The builder's lists are independent of the groups: a caller picks one entry
 * from each and has them joined into one text.
 */
#include "characters/kaomoji.h"

#include <QSet>

#include <initializer_list>

namespace pelmora {

namespace {

// Each literal is read up to its terminating zero, so an item can't hold a zero character itself.
// The items keep the order in which they are written, which the callers rely on for display order.
QStringList texts(std::initializer_list<const char16_t*> items)
{
    QStringList out;
    // An initializer list reports an unsigned size while Qt containers count in signed qsizetype,
    // hence the cast.
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const char16_t* item : items)
        out << QString::fromUtf16(item);
    return out;
}

// Fills the struct by position, so the arguments must follow the member order of KaomojiGroup.
// Keywords and kaomoji have the same type: swapping the two lists would still compile and would
// show search words as kaomoji.
KaomojiGroup group(const char16_t* id, const char16_t* title, std::initializer_list<const char16_t*> keywords,
    std::initializer_list<const char16_t*> kaomoji)
{
    return { QString::fromUtf16(id), QString::fromUtf16(title), texts(keywords), texts(kaomoji) };
}

// Both sides are converted even when they are empty. An entry of two empty literals becomes a Pair
// that adds nothing to the built text, which is how "none" is offered as a choice.
QList<KaomojiBuilder::Pair> pairs(std::initializer_list<std::pair<const char16_t*, const char16_t*>> items)
{
    QList<KaomojiBuilder::Pair> out;
    for (const auto& [left, right] : items)
        out.push_back({ QString::fromUtf16(left), QString::fromUtf16(right) });
    return out;
}

} // namespace

const QList<KaomojiGroup>& kaomojiGroups()
{
    // The order here is the display order, and it also decides which place a repeated kaomoji
    // keeps in allKaomoji. The same text may stand in two groups: the one with the sparkle trail
    // is in both joy and magic, so a reader of either group sees it. A backslash is written twice
    // in the source and counts once in the text, as in the shrug. C++ runs this initializer once,
    // even when several threads make the first call together.
    static const QList<KaomojiGroup> groups = {
        group(u"joy", u"Joy", { u"happy", u"smile", u"glad", u"yay", u"excited" },
            { u"(＾▽＾)", u"(^_^)", u"(^o^)", u"(*^▽^*)", u"ヽ(・∀・)ﾉ", u"(≧▽≦)", u"(^▽^)", u"(◕‿◕)", u"(｡◕‿◕｡)",
                u"(´▽`)", u"(＾ω＾)", u"٩(◕‿◕)۶", u"(✿◠‿◠)", u"(☆▽☆)", u"(o^▽^o)", u"(⌒‿⌒)", u"(*^‿^*)", u"ヽ(＾Д＾)ﾉ",
                u"(ﾉ◕ヮ◕)ﾉ*:･ﾟ✧", u"＼(^o^)／", u"(^ω^)", u"(´｡• ᵕ •｡`)", u"(≧◡≦)", u"(*≧ω≦*)", u"o(≧▽≦)o", u"(•‿•)",
                u"ヾ(＾∇＾)", u"(^_^)v", u"(＾ｖ＾)", u"(*°▽°*)", u"(⁀ᗢ⁀)", u"٩(^‿^)۶" }),
        group(u"love", u"Love", { u"heart", u"cute", u"kiss", u"crush", u"adore" },
            { u"(♡°▽°♡)", u"(´∀｀)♡", u"(◍•ᴗ•◍)❤", u"(ღ˘⌣˘ღ)", u"(♡˙︶˙♡)", u"(｡♥‿♥｡)", u"(♥ω♥*)", u"(˘³˘)♥",
                u"(っ˘з(˘⌣˘ )", u"(*♡∀♡)", u"(´ε｀ )♡", u"♡(ӦｖӦ｡)", u"(≧◡≦) ♡", u"( ˘ ³˘)♥", u"(*˘︶˘*).｡.:*♡",
                u"(灬º‿º灬)♡", u"(づ￣ ³￣)づ", u"(^з^)-☆", u"(◕‿◕)♡", u"♥(ˆ⌣ˆԅ)" }),
        group(u"shy", u"Shy", { u"blush", u"embarrassed", u"bashful", u"flustered" },
            { u"(⁄ ⁄•⁄ω⁄•⁄ ⁄)", u"(/ω＼)", u"(〃▽〃)", u"(///▽///)", u"(*/ω＼*)", u"(〃＞＿＜;〃)", u"(⁄ ⁄>⁄ ▽ ⁄<⁄ ⁄)",
                u"(//▽//)", u"(*ノωノ)", u"(„ಡωಡ„)", u"(o^ ^o)", u"(*/_＼)", u"(〃・ω・〃)", u"(⌒_⌒;)" }),
        group(u"sad", u"Sad", { u"cry", u"tears", u"upset", u"unhappy", u"sorrow" },
            { u"(╥﹏╥)", u"(T_T)", u"(ಥ﹏ಥ)", u"(;﹏;)", u"(っ˘̩╭╮˘̩)っ", u"(｡•́︿•̀｡)", u"(ToT)", u"(╯︵╰,)", u"(;_;)",
                u"(ಥ_ಥ)", u"(´；ω；`)", u"(つ﹏⊂)", u"(×﹏×)", u"(｡╯︵╰｡)", u"(ᗒᗩᗕ)", u"(;ω;)", u"(T▽T)", u"(-_-)",
                u"(μ_μ)", u"(◞‸◟)" }),
        group(u"comfort", u"Comfort", { u"pat", u"there there", u"support", u"console" },
            { u"ヽ(~_~(・_・ )ゝ", u"(つ≧▽≦)つ(╥﹏╥)", u"(っ´▽`)っ", u"(づ｡◕‿‿◕｡)づ", u"(ノ_<。)ヾ(´ ▽ ` )",
                u"(｡•́︿•̀｡)ノ(・_・ )", u"⊂(･ω･*⊂)", u"(o・_・)ノ”(ᴗ_ ᴗ。)", u"(*´・ω・)ノ(-ω-`*)" }),
        group(u"angry", u"Angry", { u"mad", u"rage", u"furious", u"annoyed" },
            { u"(╬ Ò﹏Ó)", u"(＃`Д´)", u"(`皿´＃)", u"ヽ(`⌒´メ)ノ", u"(ノ°益°)ノ", u"(¬_¬)", u"(╯°□°)╯", u"(ಠ益ಠ)",
                u"凸(￣ヘ￣)", u"(҂ `з´ )" }),
        group(u"surprise", u"Surprise", { u"shock", u"wow", u"amazed", u"astonished" },
            { u"(°o°)", u"(⊙_⊙)", u"(O_O)", u"Σ(°△°|||)", u"(ﾟДﾟ;)", u"(◎_◎;)", u"w(°ｏ°)w", u"(*_*)", u"(・□・;)",
                u"(⊙ˍ⊙)" }),
        group(u"confused", u"Confused", { u"puzzled", u"what", u"huh", u"question" },
            { u"(・・?)", u"(＠_＠)", u"(・_・ヾ", u"(¯―¯٥)", u"(⊙_☉)", u"(°ー°〃)", u"(・∧‐)ゞ", u"(o_O)",
                u"(・・ ) ?", u"(ᵒ̤̑ ₀̑ ᵒ̤̑)" }),
        group(u"worried", u"Worried", { u"nervous", u"anxious", u"sweat", u"awkward" },
            { u"(×_×;)", u"(；￣Д￣)", u"(>_<)", u"(ーー;)", u"(^_^;)", u"(ó﹏ò。)", u"(゜-゜)", u"(・_・;)",
                u"(；一_一)", u"(°□°;)" }),
        group(u"greeting", u"Greeting", { u"hello", u"hi", u"wave", u"bye" },
            { u"(^_^)/", u"(・∀・)ノ", u"ヾ(・ω・*)", u"(｡･∀･)ﾉﾞ", u"(^-^)ﾉ", u"( ´ ▽ ` )ﾉ", u"(o´ω`o)ﾉ", u"ヾ(☆▽☆)",
                u"(*・ω・)ﾉ", u"~ヾ(＾∇＾)" }),
        group(u"hug", u"Hug", { u"cuddle", u"embrace", u"squeeze" },
            { u"(っ´ω`)っ", u"⊂(・▽・⊂)", u"(⊃｡•́‿•̀｡)⊃", u"(つ✧ω✧)つ", u"(っಠ‿ಠ)っ", u"ʕっ•ᴥ•ʔっ", u"(づ◡﹏◡)づ",
                u"(ノ^∇^)ノ", u"⊂(◉‿◉)つ", u"(つ ͡° ͜ʖ ͡°)つ" }),
        group(u"dance", u"Dance", { u"party", u"celebrate", u"groove" },
            { u"ヾ(-_- )ゞ", u"♪┏(・o･)┛♪", u"┌(・。・)┘♪", u"└(＾＾)┐", u"ヾ(⌐■_■)ノ♪", u"(〜￣▽￣)〜", u"〜(￣▽￣〜)",
                u"♪(┌・。・)┌", u"ƪ(˘⌣˘)ʃ", u"┏(＾0＾)┛" }),
        group(u"sleep", u"Sleep", { u"tired", u"night", u"zzz", u"bed" },
            { u"(－_－) zzZ", u"(∪｡∪)｡｡｡zzZ", u"(¦3[▓▓]", u"(︶｡︶✽)", u"(_ _)..zzZ", u"(ᴗ˳ᴗ)", u"(-.-)Zzz",
                u"[(－－)]..zzZ", u"(｡-ω-)zzz", u"(ρ_・).。" }),
        group(u"food", u"Food", { u"eat", u"drink", u"hungry", u"tea", u"yummy" },
            { u"(っ˘ڡ˘ς)", u"(*´ڡ`●)", u"( ˘▽˘)っ♨", u"(o˘◡˘o)┌iii┐", u"( ´ ω ` )o旦", u"(・ω・)っ旦", u"(*￣з￣)っ旦",
                u"(´〜｀*)" }),
        group(u"music", u"Music", { u"sing", u"song", u"listen" },
            { u"(￣▽￣)/♫•*¨*•.¸¸♪", u"ヾ(´〇`)ﾉ♪♪♪", u"♪～(￣ε￣；)", u"(ˇ▽ˇ)ノ♪♬♫", u"♪♪♪ ヽ(ˇ∀ˇ )ゞ", u"d(^o^)b",
                u"(〜^∇^)〜♪", u"(♪^∇^*)", u"┌(★ｏ☆)┘♪" }),
        group(u"cat", u"Cat", { u"kitty", u"meow", u"neko" },
            { u"(=^･ω･^=)", u"(=①ω①=)", u"(^._.^)ﾉ", u"ฅ(•ㅅ•❀)ฅ", u"(=ↀωↀ=)", u"(=^‥^=)", u"ᓚᘏᗢ", u"(^･o･^)ﾉ”",
                u"(=｀ω´=)", u"ฅ^•ﻌ•^ฅ" }),
        group(u"dog", u"Dog", { u"puppy", u"woof", u"doggo" },
            { u"∪＾ェ＾∪", u"V●ᴥ●V", u"(ᵔᴥᵔ)", u"∪･ω･∪", u"U^ｪ^U", u"(❍ᴥ❍ʋ)", u"૮ ・ﻌ・ა", u"υ´• ﻌ •`υ" }),
        group(u"bear", u"Bear", { u"teddy", u"cub" },
            { u"ʕ•ᴥ•ʔ", u"ʕ ᵔᴥᵔ ʔ", u"ʕ •̀ o •́ ʔ", u"ʕ·͡ᴥ·ʔ", u"ʕ￫ᴥ￩ʔ", u"(￣(ｴ)￣)", u"ʕノ•ᴥ•ʔノ ︵ ┻━┻", u"ʕ ꈍᴥꈍʔ",
                u"⊂(￣(ｴ)￣)⊃" }),
        group(u"animals", u"Animals", { u"bird", u"fish", u"pig", u"rabbit", u"animal" },
            { u"(・⊝・)", u"(っ・Θ・)っ", u"<・ )))><<", u"ζ°)))彡", u"(°)#))<<", u"(´・(oo)・｀)", u"~>°)～～～",
                u"/(・ × ・)\\", u"(\\_/)" }),
        group(u"tableflip", u"Table flip", { u"flip", u"table", u"rage quit" },
            { u"(╯°□°)╯︵ ┻━┻", u"(ノಠ益ಠ)ノ彡┻━┻", u"┬─┬ノ( º _ ºノ)", u"(ﾉ≧∇≦)ﾉ ﾐ ┸━┸", u"┻━┻ ︵ヽ(`Д´)ﾉ︵ ┻━┻",
                u"(┛◉Д◉)┛彡┻━┻", u"┬─┬ ¯\\_(ツ)", u"(╯ರ ~ ರ)╯︵ ┻━┻" }),
        group(u"shrug", u"Shrug", { u"whatever", u"dunno", u"indifferent" },
            { u"¯\\_(ツ)_/¯", u"┐(￣ヘ￣)┌", u"╮(￣～￣)╭", u"┐(´ー｀)┌", u"ヽ(ー_ー )ノ", u"¯\\_(ヅ)_/¯", u"┐( ˘_˘ )┌",
                u"ʅ(°_°)ʃ" }),
        group(u"wink", u"Wink", { u"flirt", u"tease", u"joke" },
            { u"(^_-)", u"(^_~)", u"(゜ω・)", u"( ・ω-)～☆", u"(>ω^)", u"(^_−)☆", u"(~_^)", u"☆⌒(ゝ。∂)" }),
        group(u"cool", u"Cool", { u"sunglasses", u"smug", u"chill" },
            { u"(⌐■_■)", u"(•_•) ( •_•)>⌐■-■ (⌐■_■)", u"(￣ー￣)ｂ", u"(¬‿¬)", u"( ͡° ͜ʖ ͡°)", u"(~˘▾˘)~", u"ᕕ( ᐛ )ᕗ",
                u"(•̀ᴗ•́)و ̑̑" }),
        group(u"evil", u"Evil", { u"devil", u"sinister", u"scheming" },
            { u"ψ(｀∇´)ψ", u"(￣ー￣)", u"(◣_◢)", u"(ಠ‿ಠ)", u"( ͠° ͟ʖ ͡°)", u"ψ(▼へ▼メ)～→", u"(҂◡_◡)" }),
        group(u"magic", u"Magic", { u"spell", u"sparkle", u"wizard" },
            { u"(∩^o^)⊃━☆゜.*", u"(ﾉ◕ヮ◕)ﾉ*:･ﾟ✧", u"(ノ ˘_˘)ノ　ζ|||ζ　ζ|||ζ", u"(⊃｡•́‿•̀｡)⊃━✿✿✿✿", u"(*ﾉ・ω・)ﾉ⌒゜・。☆",
                u"╰( ͡° ͜ʖ ͡° )つ──☆*:・ﾟ", u"(ﾉ>ω<)ﾉ :｡･:*:･ﾟ’★", u"(っ・ω・)っ≡≡≡≡≡≡☆" }),
    };
    return groups;
}

// Goes through the groups in order and takes a text only when it has not been met before, so the
// result can be shorter than all the groups' lists added up.
const QStringList& allKaomoji()
{
    // The lambda is called on the spot, so the list is filled before it becomes const. Calling
    // kaomojiGroups from inside it means that the groups are complete by then, with no dependence
    // on the order in which globals are set up.
    static const QStringList all = [] {
        QStringList out;
        // A QSet has no useful order, so it only answers whether a text was seen, while the list
        // keeps the sequence. Searching the list itself would get slower with each entry added.
        QSet<QString> seen;
        for (const KaomojiGroup& g : kaomojiGroups()) {
            for (const QString& k : g.kaomoji) {
                // Texts are equal only when all their code units are. The joy entry (≧◡≦) and the
                // love entry that adds a space and a heart are therefore two kaomoji, and both
                // stay.
                if (!seen.contains(k)) {
                    seen.insert(k);
                    out << k;
                }
            }
        }
        return out;
    }();
    return all;
}

// The first entry is "none". The pair "(ﾉ" and ")ﾉ" brings its own brackets: with the empty face,
// eyes ^ and mouth ‿ it gives (ﾉ^‿^)ﾉ, while with the round face the brackets are doubled.
const QList<KaomojiBuilder::Pair>& KaomojiBuilder::arms()
{
    static const QList<Pair> list
        = pairs({ { u"", u"" }, { u"ヽ", u"ﾉ" }, { u"٩", u"۶" }, { u"╰", u"╯" }, { u"ᕕ", u"ᕗ" }, { u"ᕦ", u"ᕤ" },
            { u"⊂", u"⊃" }, { u"ლ", u"ლ" }, { u"┌", u"┐" }, { u"＼", u"／" }, { u"(ﾉ", u")ﾉ" }, { u"o", u"o" } });
    return list;
}

// Here "none" is the last entry, not the first as in arms, so code that wants it should compare
// with an empty Pair and not count on a fixed index.
const QList<KaomojiBuilder::Pair>& KaomojiBuilder::faces()
{
    static const QList<Pair> list = pairs({ { u"(", u")" }, { u"（", u"）" }, { u"ʕ", u"ʔ" }, { u"༼", u"༽" },
        { u"[", u"]" }, { u"{", u"}" }, { u"|", u"|" }, { u"", u"" } });
    return list;
}

// Left and right are stored apart because some eyes mirror each other: > and < around the mouth _
// give >_<. No entry is empty, so a face built from these lists has two eyes.
const QList<KaomojiBuilder::Pair>& KaomojiBuilder::eyes()
{
    static const QList<Pair> list = pairs({ { u"^", u"^" }, { u"•", u"•" }, { u"◕", u"◕" }, { u"°", u"°" },
        { u"ಠ", u"ಠ" }, { u">", u"<" }, { u"≧", u"≦" }, { u"T", u"T" }, { u"◉", u"◉" }, { u"¬", u"¬" }, { u"☆", u"☆" },
        { u"♥", u"♥" }, { u"ʘ", u"ʘ" }, { u"ᵔ", u"ᵔ" }, { u"⊙", u"⊙" }, { u"ò", u"ó" }, { u"˘", u"˘" }, { u"-", u"-" },
        { u"ᗒ", u"ᗕ" }, { u"×", u"×" } });
    return list;
}

// A mouth sits in the middle and has no second half, so plain texts are enough. None of them is
// empty.
const QStringList& KaomojiBuilder::mouths()
{
    static const QStringList list = texts({ u"‿", u"ᴥ", u"ω", u"▽", u"∀", u"ヮ", u"_", u"﹏", u"□", u"Д", u"益", u"ε",
        u".", u"o", u"◡", u"ᗜ", u"︿", u"ㅅ", u"‸", u"⌓" });
    return list;
}

// Joins whatever it is given and doesn't check that the parts come from the lists above; an empty
// part leaves no gap. Arms ٩ and ۶, round face, eyes ◕ and mouth ‿ give ٩(◕‿◕)۶, the same text as
// an entry of the joy group.
QString KaomojiBuilder::build(const Pair& arms, const Pair& face, const Pair& eyes, const QString& mouth)
{
    return arms.left + face.left + eyes.left + mouth + eyes.right + face.right + arms.right;
}

} // namespace pelmora

#include "icons.h"

#include "theme/pm_fonts.h"

#include <array>
#include <utility>

namespace pelmora {

namespace {

struct Icon {
    const char16_t* name;
    char32_t codePoint;
};

// Font Awesome Free 6, solid style.
constexpr std::array icons = {
    Icon { u"bolt", 0xF0E7 },
    Icon { u"key", 0xF084 },
    Icon { u"share", 0xF1E0 },
    Icon { u"science", 0xF0C3 },
    Icon { u"edit_note", 0xF31C },
    Icon { u"schedule", 0xF017 },
    Icon { u"sync", 0xF021 },
    Icon { u"check_circle", 0xF058 },
    Icon { u"pending_actions", 0xF252 },
    Icon { u"error", 0xF06A },
    Icon { u"warning", 0xF071 },
    Icon { u"block", 0xF05E },
    Icon { u"timelapse", 0xF1DA },
    Icon { u"check", 0xF00C },
    Icon { u"expand_more", 0xF078 },
    Icon { u"more_horiz", 0xF141 },
    Icon { u"palette", 0xF53F },
    Icon { u"format_color_fill", 0xF576 },
    Icon { u"brush", 0xF1FC },
    Icon { u"open_in_new", 0xF08E },
    Icon { u"play", 0xF04B },
    Icon { u"graphic_eq", 0xF83E },
    Icon { u"close", 0xF00D },
    Icon { u"delete", 0xF1F8 },
    Icon { u"add", 0x2B },
    Icon { u"send", 0xF1D8 },
    Icon { u"info", 0xF05A },
    Icon { u"refresh", 0xF2F9 },
    Icon { u"copy", 0xF0C5 },
    Icon { u"search", 0xF002 },
    Icon { u"settings", 0xF013 },
    Icon { u"inbox", 0xF01C },
    Icon { u"arrow_back", 0xF060 },
    Icon { u"arrow_forward", 0xF061 },
    Icon { u"group", 0xF0C0 },
    Icon { u"paste", 0xF0EA },
    Icon { u"bell_slash", 0xF1F6 },
    Icon { u"devices", 0xF109 },
    Icon { u"chevron_right", 0xF054 },
    Icon { u"edit", 0xF304 },
    Icon { u"visibility", 0xF06E },
    Icon { u"visibility_off", 0xF070 },
    Icon { u"move_up", 0xF362 },
    Icon { u"cloud_off", 0xF0C2 },
    Icon { u"search_off", 0xF010 },
    Icon { u"event_available", 0xF274 },
    Icon { u"keyboard_hide", 0xF11C },
    Icon { u"save", 0xF0C7 },
    Icon { u"link", 0xF0C1 },
    Icon { u"forum", 0xF086 },
    Icon { u"add_photo", 0xF030 },
    // The editor card and its toolbar.
    Icon { u"photo_film", 0xF87C },
    Icon { u"face_smile", 0xF118 },
    Icon { u"file_lines", 0xF15C },
    Icon { u"table", 0xF0CE },
    Icon { u"hashtag", 0xF292 },
    Icon { u"tag", 0xF02B },
    Icon { u"heading", 0xF1DC },
    Icon { u"poll", 0xF681 },
    Icon { u"quiz", 0xF059 },
    Icon { u"image", 0xF03E },
    Icon { u"globe", 0xF0AC },
    Icon { u"lock_open", 0xF3C1 },
    Icon { u"lock", 0xF023 },
    Icon { u"sweep", 0xF51A },
    // The schedule sheet's notes.
    Icon { u"moon", 0xF186 },
    Icon { u"bell", 0xF0F3 },
    Icon { u"cloud", 0xF0C2 },
    // The publishing order.
    Icon { u"swap_vert", 0xF07D },
    Icon { u"drag_indicator", 0xF58E },
    // The schedule sheet's random time.
    Icon { u"dice", 0xF522 },
    // The accounts page and its cards.
    Icon { u"link_off", 0xF127 },
    Icon { u"calendar", 0xF133 },
    Icon { u"logout", 0xF2F5 },
    Icon { u"more_vert", 0xF142 },
    // The add-account wizard and its pickers.
    Icon { u"person", 0xF007 },
    Icon { u"person_add", 0xF234 },
    Icon { u"verified_user", 0xF505 },
    Icon { u"touch_app", 0xF25A },
    Icon { u"payments", 0xF0D6 },
    Icon { u"speed", 0xF625 },
    Icon { u"done_all", 0xF560 },
    Icon { u"add_link", 0xF0C1 },
    Icon { u"star", 0xF005 },
    // The post menu and its dialogs.
    Icon { u"archive", 0xF187 },
    Icon { u"hourglass", 0xF254 },
    // The activity list, the post detail and the target chips.
    Icon { u"remove", 0xF068 },
    Icon { u"cloud_done", 0xF0C2 },
    Icon { u"hub", 0xF0E8 },
    Icon { u"filter_off", 0xF0B0 },
    Icon { u"person_off", 0xF506 },
    Icon { u"expand_less", 0xF077 },
    // The queue and the sign-in notes.
    Icon { u"chevron_left", 0xF053 },
    Icon { u"event_busy", 0xF273 },
    // The Updates section and its toasts.
    Icon { u"download", 0xF019 },
    Icon { u"tune", 0xF1DE },
    // The per-network versions panel.
    Icon { u"split", 0xF126 },
    Icon { u"reset", 0xF2EA },
    Icon { u"lightbulb", 0xF0EB },
    Icon { u"scissors", 0xF0C4 },
    Icon { u"arrow_down_short", 0xF160 },
    Icon { u"line_spacing", 0xF034 },
    Icon { u"history", 0xF1DA },
    Icon { u"leaf", 0xF06C },
    Icon { u"mug_hot", 0xF7B6 },
    Icon { u"car", 0xF1B9 },
    Icon { u"trophy", 0xF091 },
    Icon { u"flag", 0xF024 },
    Icon { u"icons", 0xF86D },
    Icon { u"font", 0xF031 },
    Icon { u"hammer", 0xF6E3 },
    Icon { u"face_grin", 0xF580 },
    // The article editor: marks, block kinds and block moves.
    Icon { u"format_bold", 0xF032 },
    Icon { u"format_italic", 0xF033 },
    Icon { u"format_code", 0xF121 },
    Icon { u"format_quote", 0xF10D },
    Icon { u"format_paragraph", 0xF1DD },
    Icon { u"list_bulleted", 0xF0CA },
    Icon { u"list_numbered", 0xF0CB },
    Icon { u"horizontal_rule", 0xF068 },
    Icon { u"videocam", 0xF03D },
    Icon { u"music_note", 0xF001 },
    Icon { u"photo_library", 0xF302 },
    Icon { u"add_box", 0xF0FE },
    Icon { u"arrow_up", 0xF062 },
    Icon { u"arrow_down", 0xF063 },
    Icon { u"article", 0xF1EA },
    Icon { u"short_text", 0xF036 },
    Icon { u"help_circle", 0xF059 },
    // The card designer's history and a preview that could not be drawn.
    Icon { u"undo", 0xF0E2 },
    Icon { u"redo", 0xF01E },
    Icon { u"broken_image", 0xE5A1 },
    // Files and folders the settings pick or write.
    Icon { u"folder_open", 0xF07C },
    Icon { u"upload_file", 0xF574 },
};

} // namespace

char32_t iconCodePoint(const QString& name)
{
    for (const Icon& icon : icons) {
        if (name == QStringView(icon.name))
            return icon.codePoint;
    }
    return 0;
}

QStringList iconNames()
{
    QStringList names;
    for (const Icon& icon : icons)
        names.append(QString::fromUtf16(icon.name));
    return names;
}

QString PmIcons::family()
{
    PmFonts::ensureLoaded();
    return PmFonts::solidIconFamily();
}

QString PmIcons::glyph(const QString& name) const
{
    const char32_t code = iconCodePoint(name);
    return code ? QString::fromUcs4(&code, 1) : QString();
}

} // namespace pelmora

#include "moc_icons.cpp"

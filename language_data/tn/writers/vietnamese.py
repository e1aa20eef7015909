"""Writes vietnamese.tnrules."""
from . import say_as
from . import (BO, CLOCK_H_END, SENTENCE_START, Rules, added_time, before, capitalised, code_branch,
               first_of_sentence, guarded, periods, renumber, source, trie_pattern, twelve_hour)
from .southeast import (DOTTED_DATE, DURATION, ISO_DATE, PROPER, REGNAL, ROMAN, ROMAN_CHARACTERS, SLASH,
                        TIME_ZONE, VULGAR_FORMS, VULGAR_LATIN1, ROMAN_CHARACTER_RUN, ROMAN_SETS,
                        REGNAL_NAMES, THAI_DIGITS, ARABIC_DIGITS, after_name, before_quick, digit_run,
                        signs_between_numbers, big_denominator,
                        currency_ahead, currency_map, currency_pattern, factored,
                        small_code_guard)

FILE = "vietnamese.tnrules"
# The mark between groups of thousands, as a pattern (1.000.000)
THOUSANDS = "\\."

HEADER = """\
# Vietnamese text normalisation: numbers as Vietnamese writes them. Thousands grouped by points, the
# fraction after a comma, an optional minus sign (the typographic one too), read by the converter in
# that notation; ordinals after thứ (thứ nhất, thứ tư); dates written with slashes (ngày mười lăm
# tháng ba năm ...), the fourth month tháng tư; times (9:45, 9h45: chín giờ bốn mươi lăm); ranges
# with đến; scores after tỷ số, thắng, thua, hòa; telephone numbers digit by digit; amounts in đồng
# (đ, ₫, VNĐ, VND) and dollars, percentages, degrees and the usual units; the abbreviations that
# end in a dot (TP., Q., P., TS., GS., v.v.), read as words and never ending a sentence.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
AF = "(" + SIGN + "(?<![0-9.,])(?:[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)(?:,[0-9]+)?)"
END = "(?![0-9]|[.,][0-9])"
MONTHS = ["một", "hai", "ba", "tư", "năm", "sáu", "bảy", "tám", "chín", "mười", "mười một",
          "mười hai"]
UNITS = [("ft", " bộ"), ("lb", " pao"), ("lbs", " pao"), ("oz", " ao-xơ"), ("yd", " i-át"),
         ("%", " phần trăm"), ("°C", " độ C"), ("℃", " độ C"), ("°", " độ"),
         ("km/h", " ki-lô-mét trên giờ"), ("km²", " ki-lô-mét vuông"), ("km", " ki-lô-mét"),
         ("kg", " ki-lô-gam"), ("cm", " xăng-ti-mét"), ("mm", " mi-li-mét"), ("m²", " mét vuông"),
         ("m³", " mét khối"), ("m", " mét"), ("ha", " héc-ta"), ("g", " gam"), ("ml", " mi-li-lít"),
         ("l", " lít"), ("đ", " đồng"), ("VNĐ", " đồng"), ("đồng", " đồng"), ("k", " nghìn"),
         ("tr", " triệu"), ("‰", " phần nghìn"), ("μm", " mi-cro-mét"), ("µm", " mi-cro-mét"),
         ("μg", " mi-cro-gam"), ("µg", " mi-cro-gam"), ("KB", " ki-lô-bai"), ("MB", " mê-ga-bai"),
         ("GB", " gi-ga-bai"), ("TB", " tê-ra-bai"), ("kWh", " ki-lô-oát giờ"),
         ("kW", " ki-lô-oát"), ("W", " oát"), ("mAh", " mi-li-am-pe giờ"), ("mph", " dặm một giờ")]
# The words of each currency a text writes, by its code; the dollar sign alone is plain dollars.
CURRENCY_WORDS = {"USD": " đô la Mỹ", "EUR": " ơ-rô", "GBP": " bảng Anh", "JPY": " yên Nhật",
                  "CNY": " nhân dân tệ", "KRW": " won Hàn Quốc", "VND": " đồng",
                  "THB": " bạt Thái", "PHP": " peso Philippines", "IDR": " rupiah Indonesia",
                  "MYR": " ringgit Malaysia", "SGD": " đô la Singapore", "HKD": " đô la Hồng Kông",
                  "AUD": " đô la Úc", "CAD": " đô la Canada", "INR": " rupee Ấn Độ",
                  "RUB": " rúp Nga", "CHF": " franc Thụy Sĩ"}
CURRENCIES = currency_map(CURRENCY_WORDS, {"$": " đô la"})
SCALES = ["nghìn", "ngàn", "triệu", "tỷ", "tỉ"]
# Words before a fraction written with a slash (khoảng 2/3), and after one (2/3 diện tích), which
# tell it from a day and a month.
FRACTION_BEFORE = ["khoảng", "chiếm", "gần", "hơn", "còn", "được", "bằng", "mất",
                   "thêm", "cần", "dùng", "lấy", "giảm", "tăng", "trên", "dưới", "quá", "chỉ"]
FRACTION_AFTER = ["của", "số", "diện tích", "dân số", "lượng", "tổng", "cốc", "chén", "thìa",
                  "muỗng", "quả", "phần", "chặng", "quãng", "thời gian", "trận",
                  # a measure: no day and month is followed by one (uống 3/4 lít)
                  "lít", "mét", "ki-lô-mét", "ki-lô-gam", "gam", "cân", "tấn"]
# Words before a Roman numeral read as a number (thế kỷ XX, chương III, khóa XV).
ROMAN_BEFORE = ["thế kỷ", "thế kỉ", "chương", "phần", "tập", "khóa", "khoá", "đại hội", "quyển",
                "bài", "mục", "hồi", "lớp", "phụ lục", "điều", "nhóm", "cấp", "quân đoàn"]
# The Vietnamese spellings of the names of popes and rulers (Gioan Phaolô II), and the world wars
# (Thế chiến II: Thế chiến thứ hai), before a number read as an ordinal.
VIETNAMESE_NAMES = ["Gioan Phaolô", "Phaolô", "Bênêđictô", "Piô", "Lêô", "Gioan", "Gregôriô",
                    "Innôxentê", "Clêmentê", "Alexanđê", "Napôlêông"] + capitalised(
                        ["thế chiến", "chiến tranh thế giới"])
# Words before a code read digit by digit.
CODE_BEFORE = ["mã bưu chính", "mã bưu điện", "mã số", "mã", "số hiệu", "số tài khoản"]
# Words and verbs after which a score stands, at once or after the opponent's name.
SCORE_VERBS = ["thắng", "thua", "hòa", "hoà", "đánh bại", "vượt qua", "hạ", "cầm hòa",
               "cầm chân", "đè bẹp", "tỷ số", "tỉ số"]
# The signs between numbers and in a time zone, with the blanks around their words.
SIGNS = [("×", "nhân"), ("÷", "chia"), ("=", "bằng"), ("+", "cộng"), ("−", "trừ"), ("-", "trừ")]
ABBREVIATIONS = [("TP", "thành phố"), ("Tp", "thành phố"), ("Q", "quận"), ("P", "phường"),
                 ("TS", "tiến sĩ"), ("GS", "giáo sư"), ("PGS", "phó giáo sư"), ("ThS", "thạc sĩ"),
                 ("BS", "bác sĩ"), ("TX", "thị xã"), ("TT", "thị trấn"), ("Tr", "trang"), ("tr", "trang")]


def rules():
    r = Rules()
    hour = "([01]?[0-9]|2[0-3])"
    slash_fraction = f"(-?[0-9]+{SLASH}[0-9]+)(?![0-9/-])"
    date_terms = ["LocalNum2Cardinal($1)", "$2: tháng ", "$2:map:month", "$3: năm ",
                  "LocalNum2Cardinal($3)"]
    iso_terms = ["LocalNum2Cardinal($3)", "$2: tháng ", "$2:map:month", "$1: năm ",
                 "LocalNum2Cardinal($1)"]
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("gạch ngang", "gạch chéo", "LocalNum2Cardinal", "Num2Digits",
                                 after=["[sS]ố ", "[mM]ã ", "[hH]óa đơn ", "[hH]oá đơn ",
                                        "[đĐ]ơn hàng "])])
    r.comment("""
Telephone numbers digit by digit, plus before a country's code, the numbers of a company the
country over too (1900 1234, 1800 6789); codes after mã digit by digit
(mã bưu chính 700000); fractions with the fraction slash, and those that their neighbours tell
from a day and a month (khoảng 2/3, 2/3 diện tích), a denominator no month has; a month and its year (tháng 12/2025); durations and times with seconds
(2:03:04: hai giờ ba phút bốn giây); dates written with slashes or hyphens, in ISO's order and
with points, ngày before them where the text lacks it; times (whole hours without their minutes),
and a range of two; times on the twelve-hour clock (7pm: bảy giờ tối); the digits written against a code's capitals (VN123) one by one. Each kind is
tried only where the shape of the text after the digits allows it, and where two kinds could
start at one place, the longer first""")
    time = f"{hour}(?::|h|g)(?:00|([0-5][0-9]))?{CLOCK_H_END}(?![0-9])"
    time_terms = ["LocalNum2Cardinal($1)", "$1: giờ", "$2: ", "LocalNum2Cardinal($2)"]
    day, month = "(3[01]|[12][0-9]|0?[1-9])", "(1[0-2]|0?[1-9])"
    slashes = f"{day}/{month}(?:/([0-9]{{4}}))?(?![0-9/-])"
    hyphens = f"{day}-{month}-([0-9]{{4}})(?![0-9/-])"
    capitals = "(?<=(?<![A-Za-z0-9])[A-Z]|(?<![A-Za-z0-9])[A-Z]{2}|(?<![A-Za-z0-9])[A-Z]{3})"
    not_code = f"(?:(?<![A-Z])|(?!{capitals}[0-9]{{2,5}}(?![0-9])))"
    # ngày before a date, or a group (its first digit, in a look ahead) that adds the word.
    day_word = f"(?:{before(capitalised(['ngày']))}|(?=([0-9])))"
    dated = ["$1:ngày "] + renumber(date_terms, 1)
    r.add_merged(twelve_hour(lambda half, dot: time_terms + [f"$1:map:period_{half}",
                                                          f"${dot}:."]) + [
        # (a range of days of one month: ngày 5-7/3 is ngày năm đến bảy tháng ba)
        (f"(?<![0-9])(?=[0-9]{{1,2}} ?(?:-|–) ?[0-9]{{1,2}}/){day_word}{day} ?(?:-|–) ?{slashes}"
         f"(?! (?:{'|'.join(FRACTION_AFTER)})(?![A-Za-z\\x80-\\xBF]))",
         ["$1:ngày ", "LocalNum2Cardinal($2)", "$2: đến "] + renumber(date_terms, 2))])
    r.add_merged(prefix="(?<![0-9])(?=[0-9(+-])", branches=[
        guarded("(?=\\(?0)", [
            ("(\\(?0[0-9]{2,3}\\)?[ .-]?[0-9]{3,4}[ .-]?[0-9]{3,4})(?![0-9])", ["Num2Digits($1)"])]),
        guarded("(?=1[89]00)", [
            ("(1[89]00[ .-]?[0-9]{2,4}(?:[ .-]?[0-9]{2,4})?)(?![0-9])", ["Num2Digits($1)"])]),
        guarded("(?=\\+ ?84)", [
            ("(\\+) ?(84[ .-]?[0-9]{2,3}[ .-]?[0-9]{3,4}[ .-]?[0-9]{3,4})(?![0-9])",
             ["$1:cộng ", "Num2Digits($2)"])]),
        guarded("(?=[0-9]{3})", [
            (f"{before_quick(capitalised(CODE_BEFORE))}([0-9]{{3,}})(?![0-9]|[.,][0-9])",
             ["Num2Digits($1)"])]),
        # By the first byte after the digits. Where a code's capitals stand before the digits,
        # the code is read (VN12/3), after a date or a time that would take more of the text;
        # else a fraction or a duration before a date or a time that would take fewer of them.
        guarded(f"(?=-?[0-9]++{SLASH})", [
            guarded(not_code, [
                (f"(-?[0-9]+⁄[0-9]+)(?![0-9])", ["Num2Fraction($1)"]),
                (f"{before_quick(capitalised(FRACTION_BEFORE))}{slash_fraction}",
                 ["Num2Fraction($1)"]),
                (f"{slash_fraction}(?= (?:{'|'.join(FRACTION_AFTER)})(?![A-Za-z\\x80-\\xBF]))",
                 ["Num2Fraction($1)"]),
                (f"(-?[0-9]{{1,3}}{SLASH}{big_denominator(THOUSANDS)})(?![0-9/-])",
                 ["Num2Fraction($1)"]),
                (f"{before(capitalised(['tháng']))}(1[0-2]|0?[1-9])/([0-9]{{4}})(?![0-9/-])",
                 ["$1:map:month", "$2: năm ", "LocalNum2Cardinal($2)"])]),
            (f"{day_word}{slashes}", dated)]),
        guarded("(?=[0-9]++[:hg])", [
            guarded(not_code, [
                (DURATION, ["LocalNum2Cardinal($1)", "$1: giờ", "$2: ", "LocalNum2Cardinal($2)",
                            "$2: phút", "$3: ", "LocalNum2Cardinal($3)", "$3: giây"])]),
            (f"{time} ?(?:–|-) ?{time}", time_terms + ["$3: đến ", "LocalNum2Cardinal($3)",
                                                       "$3: giờ", "$4: ", "LocalNum2Cardinal($4)"]),
            (time, time_terms)]),
        guarded("(?=[0-9]++-)", [
            (f"{day_word}{hyphens}", dated),
            guarded(not_code, [(f"{day_word}{ISO_DATE}", ["$1:ngày "] + renumber(iso_terms, 1))])]),
        guarded("(?=[0-9]++\\.)", [guarded(not_code, [(f"{day_word}{DOTTED_DATE}", dated)])]),
        guarded("(?<=[A-Z])", [
            (f"{capitals}([0-9]{{2,5}})(?![0-9])", ["$1: ", "Num2Digits($1)"])]),
    ])
    # No letter follows a unit, a Vietnamese one with its mark neither (độ is no đ).
    unit_bare = trie_pattern([u[0] for u in UNITS + CURRENCIES]) + "(?![A-Za-z\\xC3-\\xC6\\xE1])"
    unit = f"({trie_pattern([u[0] for u in UNITS + CURRENCIES])})(?![A-Za-z\\xC3-\\xC6\\xE1])"
    scale = f"({'|'.join(SCALES)})(?![A-Za-z\\x80-\\xBF])"
    money = currency_pattern(CURRENCIES)
    r.comment("Ordinals after thứ (thứ nhất, thứ tư, thứ hai mươi tư), in Roman numerals too")
    r.add_merged(prefix="(?<![^ \\n(])(?:thứ|Thứ) ", branches=[
        ("([0-9]+)(?![0-9.,])", ["LocalNum2Ordinal($1)"]),
        (f"({ROMAN})(?![A-Za-z0-9])", ["Roman2Ordinal($1)"]),
    ])
    r.comment("""The fourth month; scores, and a score in brackets after one (2-1 (1-0)); ranges
with đến, the unit after the first number too (20°C - 25°C); amounts with their currency before or after them, a scale word between (2 triệu USD,
US$ 40); amounts with their unit or sign; a house number with its letter (12A); a point that
groups no thousands read as chấm (2.5%: hai chấm năm phần trăm); the other numbers, every digit
read where no notation holds it (1.2.3)""")
    score = "([0-9]{1,3})-([0-9]{1,3})(?![0-9])"
    score_terms = ["LocalNum2Cardinal($1)", "$2: ", "LocalNum2Cardinal($2)"]
    guard = small_code_guard(CURRENCIES)
    r.add_merged(prefix=f"{guard}(?=[0-9]|-[0-9]|−[0-9]|{currency_ahead(CURRENCIES)})", branches=[
        # A mixed number (1 3/4: một và ba phần tư), before the whole number alone.
        guarded(f"(?=[0-9]++ [0-9]{{1,2}}{SLASH})", [
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-]){BO}{unit}",
             ["LocalNum2Cardinal($1)", "$2: và ", "Num2Fraction($2)", "$3:map:unit"]),
            (f"(?<![0-9])([0-9]+) ({PROPER})(?![0-9/-])",
             ["LocalNum2Cardinal($1)", "$2: và ", "Num2Fraction($2)"])]),
        guarded("(?=0?4(?![0-9]))", [
            (f"{before(capitalised(['tháng']))}(?<![0-9])0?(4)(?![0-9])", ["$1:tư"])]),
        guarded("(?=[0-9]{1,3}-[0-9])", [
            (f"{before_quick(capitalised(SCORE_VERBS))}{score}", score_terms)]),
        guarded("(?=[0-9]{1,2}-[0-9]{1,2}\\))", [
            (f"(?<=[0-9] \\()([0-9]{{1,2}})-([0-9]{{1,2}})(?=\\))", score_terms)]),
        # A house number's letter (12A), unless an amount takes it as its unit (12W): found here,
        # before the amount that would take the digits alone.
        guarded("(?=[0-9]{1,4}[A-Z](?![A-Za-z0-9]))", [
            (f"(?:(?<=[0-9.,])|(?![0-9]{{1,4}}{unit_bare}))([0-9]{{1,4}})(?=[A-Z])(.)", ["LocalNum2Cardinal($1)", "$2: ", "$2"])]),
        factored(AF, ["LocalNum2Cardinal($1)"], [
            (f"{BO}(?:–|—|-){BO}{AF}{BO}{unit}",
             ["$1: đến ", "LocalNum2Cardinal($1)", "$2:map:unit"]),
            (f"{BO}(?:–|—|-){BO}{AF}{END}", ["$1: đến ", "LocalNum2Cardinal($1)"]),
            # (the unit after both numbers: 20°C - 25°C, 15.000đ-20.000đ)
            (f"{BO}{unit}{BO}(?:–|—|-){BO}{AF}{BO}{unit}",
             ["$1:map:unit", "$2: đến ", "LocalNum2Cardinal($2)", "$3:map:unit"]),
            (f"{BO}{scale}{BO}{unit}", ["$1: ", "$1", "$2:map:unit"]),
            (f"{BO}{unit}", ["$1:map:unit"]),
            (END, [])]),
        (f"(?<![0-9.,])([0-9]+)\\.(?![0-9]{{3}}(?![0-9]))([0-9]+)(?![0-9]|,[0-9]){BO}{unit}",
         ["LocalNum2Cardinal($1)", "$2: chấm ", "LocalNum2Cardinal($2)", "$3:map:unit"]),
        (f"(?<![0-9.,])([0-9]+)\\.(?![0-9]{{3}}(?![0-9]))([0-9]+)(?![0-9]|,[0-9])",
         ["LocalNum2Cardinal($1)", "$2: chấm ", "LocalNum2Cardinal($2)"]),
        ("([0-9]+)", ["LocalNum2Cardinal($1)"]),
        factored(f"({money}){BO}{AF}", ["LocalNum2Cardinal($2)"], [
            (f"{BO}{scale}", ["$1: ", "$1"]), (END, [])], ["$1:map:unit"]),
    ])
    r.comment("""
A score after a verb of winning and the opponent's name (đánh bại Thái Lan 3-1)""")
    r.add_merged(prefix="", branches=[
        (f"((?<![^ \\n(]){trie_pattern(capitalised(SCORE_VERBS))} [^0-9.,;!?\\n]{{1,40}}? )"
         + score, ["$1"] + renumber(score_terms, 1)),
    ])
    r.comment("""
Roman numerals after thế kỷ, chương, khóa ... as numbers, after a ruler's name as its ordinal
(Louis XIV: Louis thứ mười bốn), after another word as a number (giai đoạn II: giai đoạn hai);
abbreviations that end in a dot, read as words. Each rule is searched for at two first letters
alone: the numerals that begin with X or V, those with I and Q., those with P and T, those with
B and G""")
    # No letter follows a numeral, a Vietnamese one neither (Văn is no V).
    roman_end = "(?![A-Za-z0-9]|\\xC3[\\x80-\\x96\\x98-\\xB6\\xB8-\\xBF]|[\\xC4-\\xC6]|\\xE1[\\xB8-\\xBB])"
    abbreviation_end = "(?<![A-Za-z\\x80-\\xBF])"
    abbreviations = [a[0] for a in ABBREVIATIONS if a[0] != "tr"]

    def abbreviated(first):
        words = [a for a in abbreviations if a[0] in first]
        return [(f"{SENTENCE_START}({trie_pattern(words)})\\.", ["$1:map:abbreviation_first"]),
                (f"{abbreviation_end}({trie_pattern(words)})\\.", ["$1:map:abbreviation"])]

    for (roman, regnal, named), abbreviation in zip(ROMAN_SETS, [[], abbreviated("Q")]):
        r.add_merged(prefix="", branches=[
            (f"(?={roman}{roman_end}){before_quick(capitalised(ROMAN_BEFORE))}({roman}){roman_end}",
             ["Roman2Cardinal($1)"]),
            (f"(?={named}{roman_end}){after_name(REGNAL_NAMES + VIETNAMESE_NAMES)}({named})"
             f"{roman_end}", ["Roman2Ordinal($1)"]),
            (f"(?<=[a-z\\x80-\\xBF] )({regnal}){roman_end}", ["Roman2Cardinal($1)"]),
        ] + abbreviation)
    for first in ("PT", "BG"):
        r.add_merged(prefix="", branches=abbreviated(first))
    r.comment("""
The vulgar fraction characters, a whole number before them (2½: hai và một phần hai), and the
Roman numeral characters; each set in a rule of its own, looked for only where its lead byte
stands""")
    for vulgar, roman in ((VULGAR_LATIN1, []), (VULGAR_FORMS, [(f"({ROMAN_CHARACTER_RUN})", ["Roman2Cardinal($1)"])])):
        r.add_merged(prefix="", branches=[
            (f"(?<![0-9])([0-9]+) ?({vulgar})", ["LocalNum2Cardinal($1)", "$2: và ", "Num2Fraction($2)"]),
            (f"({vulgar})", ["Num2Fraction($1)"])] + roman)
    r.comment("Time zones (GMT+7: GMT cộng bảy)")
    r.add_merged(prefix="", branches=[
        (TIME_ZONE, ["$1", "$2: ", "$2:map:sign", "$3: ", "LocalNum2Cardinal($3)", "$4: ",
                     "LocalNum2Cardinal($4)"])])
    r.comment("""
The signs between numbers (7 × 6 = 42: bảy nhân sáu bằng bốn mươi hai), each in a rule of its
own""")
    for branch in signs_between_numbers(["×", "÷", "=", "\\+", "−"], ["$1:map:sign"]):
        r.add_merged(prefix="", branches=[branch])
    r.add_merged(prefix="", branches=[(added_time(), ["$1:map:sign"])])
    r.comment("""
Numbers written in the digits of another script (Thai, Arabic-Indic), read by their value as Vietnamese
numbers""")
    r.add_merged(prefix="", branches=[(f"({digit_run(THAI_DIGITS + ARABIC_DIGITS)})", ["LocalNum2Cardinal($1)"])])
    r.comment("""
Abbreviations of a few letters and their dots (v.v.: vân vân; tr.: trang)""")
    # Written as the strings they are, so that a text without v.v. or tr. is not searched for them.
    # v.v. may stand last: before a capital or where the text or a line ends, its dot stays.
    capital = "(?:[A-Z]|Đ|Á|À|Â|Ă|Ê|É|Ô|Ơ|Ư|Ó|Ú|Í|Ý)"
    r.add_merged(prefix="", branches=[
        (f"(?<![^ \\n(,])v(\\.)v\\.(?= *$| *\\n| +{capital})", ["$1:vân vân."]),
        ("(?<![^ \\n(,])v(\\.)v\\.", ["$1:vân vân"]),
        ("(?<![A-Za-z\\x80-\\xBF])t(r)\\.", ["$1:trang"])])
    return r


@say_as.adding("vietnamese")
def text():
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself, with the space before its word; "
         "abbreviations", []),
        ("month", [f"{m}|||{MONTHS[m - 1]}" for m in range(1, 13)] +
         [f"0{m}|||{MONTHS[m - 1]}" for m in range(1, 10)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS + CURRENCIES]),
        ("sign", [f"{key}|||{words}" for key, words in SIGNS]),
        ("abbreviation", [f"{key}|||{words}" for key, words in ABBREVIATIONS]),
        ("abbreviation_first", first_of_sentence([f"{key}|||{words}"
                                                  for key, words in ABBREVIATIONS])),
        ("; The part of the day that an hour of the twelve-hour clock falls in, before noon and "
         "after", []),
        ("period_am", periods([(12, 12, "đêm"), (1, 10, "sáng"), (11, 11, "trưa")])),
        ("period_pm", periods([(12, 12, "trưa"), (1, 5, "chiều"), (6, 9, "tối"),
                               (10, 11, "đêm")])),
    ])

"""Writes vietnamese.tnrules."""
from . import say_as
from . import BO, Rules, before, capitalised, source, trie_pattern

FILE = "vietnamese.tnrules"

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
UNITS = [("%", " phần trăm"), ("°C", " độ C"), ("℃", " độ C"), ("°", " độ"),
         ("km/h", " ki-lô-mét trên giờ"), ("km²", " ki-lô-mét vuông"), ("km", " ki-lô-mét"),
         ("kg", " ki-lô-gam"), ("cm", " xăng-ti-mét"), ("mm", " mi-li-mét"), ("m²", " mét vuông"),
         ("m³", " mét khối"), ("m", " mét"), ("ha", " héc-ta"), ("g", " gam"), ("ml", " mi-li-lít"),
         ("l", " lít"), ("đ", " đồng"), ("₫", " đồng"), ("VNĐ", " đồng"), ("VND", " đồng"),
         ("đồng", " đồng"), ("USD", " đô la Mỹ"), ("k", " nghìn"), ("tr", " triệu")]
ABBREVIATIONS = [("TP", "thành phố"), ("Tp", "thành phố"), ("Q", "quận"), ("P", "phường"),
                 ("TS", "tiến sĩ"), ("GS", "giáo sư"), ("PGS", "phó giáo sư"), ("ThS", "thạc sĩ"),
                 ("BS", "bác sĩ")]


def rules():
    r = Rules()
    hour = "([01]?[0-9]|2[0-3])"
    r.comment("""
Telephone numbers digit by digit; dates written with slashes or hyphens, ngày before them where
the text lacks it; times (whole hours without their minutes), and a range of two""")
    time = f"{hour}(?::|h|g)(?:00|([0-5][0-9]))?(?![0-9])"
    time_terms = ["LocalNum2Cardinal($1)", "$1: giờ", "$2: ", "LocalNum2Cardinal($2)"]
    day, month = "(3[01]|[12][0-9]|0?[1-9])", "(1[0-2]|0?[1-9])"
    slashes = f"{day}/{month}(?:/([0-9]{{4}}))?(?![0-9/-])"
    hyphens = f"{day}-{month}-([0-9]{{4}})(?![0-9/-])"
    date_terms = ["LocalNum2Cardinal($1)", "$2: tháng ", "$2:map:month", "$3: năm ",
                  "LocalNum2Cardinal($3)"]
    r.add_merged(prefix="(?<![0-9])(?=[0-9(])", branches=[
        ("(\\(?0[0-9]{2,3}\\)?[ .-]?[0-9]{3,4}[ .-]?[0-9]{3,4})(?![0-9])", ["Num2Digits($1)"]),
        (f"{before(capitalised(['ngày']))}{slashes}", date_terms),
        (f"{before(capitalised(['ngày']))}{hyphens}", date_terms),
        (slashes, ["$1:ngày "] + date_terms),
        (hyphens, ["$1:ngày "] + date_terms),
        (f"{time} ?(?:–|-) ?{time}", time_terms + ["$3: đến ", "LocalNum2Cardinal($3)",
                                                   "$3: giờ", "$4: ", "LocalNum2Cardinal($4)"]),
        (time, time_terms),
    ])
    # No letter follows a unit, a Vietnamese one with its mark neither (độ is no đ).
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")(?![A-Za-z\\xC3-\\xC6\\xE1])"
    r.comment("Ordinals after thứ (thứ nhất, thứ tư, thứ hai mươi tư)")
    r.add("(?<![^ \\n(])(?:thứ|Thứ) ([0-9]+)(?![0-9.,])", "LocalNum2Ordinal($1)")
    r.comment("""The fourth month; scores; ranges with đến; amounts with their unit or
sign; the other numbers""")
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9]|\\$)", branches=[
        (f"{before(capitalised(['tháng']))}(?<![0-9])0?(4)(?![0-9])", ["$1:tư"]),
        (f"{before(capitalised(['tỷ số', 'thắng', 'thua', 'hòa']))}([0-9]{{1,2}})-([0-9]{{1,2}})"
         "(?![0-9])", ["LocalNum2Cardinal($1)", "$2: ", "LocalNum2Cardinal($2)"]),
        (f"{AF}{BO}(?:–|-){BO}{AF}{BO}{unit}",
         ["LocalNum2Cardinal($1)", "$2: đến ", "LocalNum2Cardinal($2)", "$3:map:unit"]),
        (f"{AF}{BO}(?:–|-){BO}{AF}{END}",
         ["LocalNum2Cardinal($1)", "$2: đến ", "LocalNum2Cardinal($2)"]),
        (f"\\${BO}{AF}{END}", ["LocalNum2Cardinal($1)", "$1: đô la"]),
        (f"{AF}{BO}{unit}", ["LocalNum2Cardinal($1)", "$2:map:unit"]),
        (f"{AF}{END}", ["LocalNum2Cardinal($1)"]),
    ])
    r.comment("""
Abbreviations that end in a dot, read as words (v.v.: the letter before the dot staying, vân
vân)""")
    r.add(f"(?<![A-Za-z\\x80-\\xBF])({trie_pattern([a[0] for a in ABBREVIATIONS])})\\.",
          "$1:map:abbreviation")
    r.add("(?<=(?<![^ \\n(,])v)(\\.)v\\.", "$1:ân vân")
    return r


@say_as.adding("vietnamese")
def text():
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself, with the space before its word; "
         "abbreviations", []),
        ("month", [f"{m}|||{MONTHS[m - 1]}" for m in range(1, 13)] +
         [f"0{m}|||{MONTHS[m - 1]}" for m in range(1, 10)]),
        ("unit", [f"{key}|||{words}" for key, words in UNITS]),
        ("abbreviation", [f"{key}|||{words}" for key, words in ABBREVIATIONS]),
    ])

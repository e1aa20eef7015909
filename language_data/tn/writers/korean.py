"""Writes korean.tnrules."""
from . import say_as
from . import BO, Rules, source, trie_pattern

FILE = "korean.tnrules"

HEADER = """\
# Korean text normalisation: numbers as Korean writes them. Thousands grouped by commas, the fraction
# after a point, an optional minus sign (the typographic one too), read in Sino-Korean words; before
# the counters that count in native words (명, 개, 살, 시, 마리, 잔, 권, ...) in those up to 99 (다섯
# 명, 두 시, 스무 살, 첫 번째); times (10:30: 열 시 삼십 분), months (6월: 유월, 10월: 시월), dates
# written with points (2025. 3. 1.), telephone numbers digit by digit with 공 for zero
# (010-9876-5432), scores (2:1: 이 대 일), ranges with 에서 (3~5명: 세 명에서 다섯 명), amounts in
# won, dollars and euros, percentages and the usual units, temperatures below zero with 영하.
#
# The rules that read numbers are each one search of the text whose branches are tried in order,
# the longest first: a term "$n:text" adds its text only where group n took part. Between rules, at
# one place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
INT = "(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)"
A = "(" + SIGN + "(?<![0-9.,])" + INT + ")"
AF = "(" + SIGN + "(?<![0-9.,])" + INT + "(?:\\.[0-9]+)?)"
END = "(?![0-9]|[.,][0-9])"

# The counters that count in native numbers up to 99. 개 not in 개월, nor any after 제 (제3권).
NATIVE_COUNTERS = ["명", "개", "살", "시간", "시", "마리", "권", "잔", "병", "곳", "가지", "달",
                   "번째", "켤레", "그루", "송이", "군데", "벌", "통", "자루"]
MONTHS = ["일월", "이월", "삼월", "사월", "오월", "유월", "칠월", "팔월", "구월", "시월", "십일월",
          "십이월"]
UNITS = [
    ("km", " 킬로미터"), ("㎞", " 킬로미터"), ("kg", " 킬로그램"), ("㎏", " 킬로그램"),
    ("mm", " 밀리미터"), ("cm", " 센티미터"), ("m²", " 제곱미터"), ("㎡", " 제곱미터"),
    ("m", " 미터"), ("mg", " 밀리그램"), ("g", " 그램"), ("mL", " 밀리리터"), ("ml", " 밀리리터"),
    ("L", " 리터"), ("l", " 리터"), ("ℓ", " 리터"), ("%", " 퍼센트"), ("℃", " 도"), ("°C", " 도"),
    ("°", " 도"), ("원", " 원"), ("달러", " 달러"), ("유로", " 유로"), ("엔", " 엔"),
]


def rules():
    r = Rules()
    counter = "(" + trie_pattern(NATIVE_COUNTERS) + ")(?!월)"
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")(?![A-Za-z])"
    r.comment("""
Telephone numbers, digit by digit with 공 for zero; dates written with points or hyphens (년,
the month's name, 일); times (열 시 삼십 분, whole hours without their minutes); scores (이 대
일)""")
    r.add_merged(prefix="(?<![0-9])(?=[0-9])", branches=[
        ("(0[0-9]{1,2})-([0-9]{3,4})-([0-9]{4})(?![0-9])",
         ["LocalNum2Digits($1)", "$2: ", "LocalNum2Digits($2)", "$3: ", "LocalNum2Digits($3)"]),
        ("((?:1[0-9]|20)[0-9]{2})(?:\\. ?|-)(1[0-2]|0?[1-9])(?:\\. ?|-)(3[01]|[12][0-9]|0?[1-9])"
         "(?:(\\.)(?= *$| *\\n))?\\.?(?![0-9])",
         ["Num2Cardinal($1)", "$1: 년 ", "$2:map:month", "$3: ", "Num2Cardinal($3)", "$3: 일",
          "$4:."]),
        ("(0?[0-9]|1[0-9]|2[0-4]):(?:00|([0-5][0-9]))(?![0-9])",
         ["Num2CardinalQuantity($1)", "$1: 시", "$2: ", "Num2Cardinal($2)", "$2: 분"]),
        ("([0-9]{1,2}):([0-9])(?![0-9])", ["Num2Cardinal($1)", "$2: 대 ", "Num2Cardinal($2)"]),
    ])
    r.comment("""
Ranges, 에서 between the two numbers, a native counter after each; numbers before a native
counter; months; amounts with their unit or sign; temperatures below zero (영하 오 도); the rest""")
    r.add_merged(prefix="(?<![0-9])(?=[0-9]|-[0-9]|−[0-9]|₩|\\$|€)", branches=[
        (f"(?<!제)([0-9]{{1,2}}) ?{counter} ?(?:~|–) ?([0-9]{{1,2}}) ?{counter}",
         ["Num2CardinalQuantity($1)", "$2: ", "$2", "$2:에서 ", "Num2CardinalQuantity($3)", "$4: ",
          "$4"]),
        (f"(?<!제)([0-9]{{1,2}}) ?(?:~|–) ?([0-9]{{1,2}}) ?{counter}",
         ["Num2CardinalQuantity($1)", "$3: ", "$3", "$3:에서 ", "Num2CardinalQuantity($2)", "$3: ",
          "$3"]),
        (f"{A} ?(?:~|–) ?{A}{END}", ["Num2Cardinal($1)", "$2:에서 ", "Num2Cardinal($2)"]),
        ("(?<!제)(?<![0-9])(1)번째", ["$1:첫 번째"]),
        (f"(?<!제){A}{BO}{counter}", ["Num2CardinalQuantity($1)", "$2: ", "$2"]),
        ("(?<![0-9])(1[0-2]|0?[1-9])월", ["$1:map:month"]),
        (f"(?:−|-)([0-9]+(?:\\.[0-9]+)?){BO}(?:℃|°C)", ["$1:영하 ", "Num2Cardinal($1)", "$1: 도"]),
        (f"{AF}{BO}km/h", ["$1:시속 ", "Num2Cardinal($1)", "$1: 킬로미터"]),
        (f"{AF}{BO}{unit}", ["Num2Cardinal($1)", "$2:map:unit"]),
        (f"₩{BO}{AF}", ["Num2Cardinal($1)", "$1: 원"]),
        (f"\\${BO}{AF}", ["Num2Cardinal($1)", "$1: 달러"]),
        (f"€{BO}{AF}", ["Num2Cardinal($1)", "$1: 유로"]),
        (f"{AF}", ["Num2Cardinal($1)"]),
    ])
    r.comment("A tilde between a number and what follows it, as between two words: 에서")
    r.add("(?<=[^ \\n]) ?(?:~|～) ?()(?=[0-9−-])", "에서 +$1")
    return r


@say_as.adding("korean")
def text():
    months = [f"{m}|||{MONTHS[m - 1]}" for m in range(1, 13)]
    months += [f"0{m}|||{MONTHS[m - 1]}" for m in range(1, 10)]
    return source(HEADER, rules(), maps=[
        ("; The month by its number; each unit and sign by itself, with the space before its "
         "word", []),
        ("month", months),
        ("unit", [f"{key}|||{words}" for key, words in UNITS]),
    ])

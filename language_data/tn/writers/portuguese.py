"""Writes portuguese.tnrules."""
from . import (B, BO, SENTENCE_START, added_time, capitalised, code_branch, first_of_sentence,
               merge, periods, romance_more, say_as, twelve_hour)
from .romance import (DAY, EURO_AFTER_GROUPS, EURO_BEFORE_GROUPS, ISO_DATE, MONTH_NUMBER,
                      NOT_AFTER_DEGREES, ONE, RANGE_BEHIND, SIGNED, UNIT_END, Rules,
                      abbreviation_pattern, after_plus, amount, amount_forms, cap, comments, era,
                      euro_after, euro_before, euro_terms, letter, millions, months, roman,
                      run_to, source, units)

FILE = "portuguese.tnrules"

HEADER = """\
# Portuguese numbers: thousands grouped by points or by blanks (a space, a no-break space, a thin
# space or a narrow no-break space), the fraction after a comma, an optional minus sign (the hyphen
# or the typographic minus) read with the number by the converter of the normaliser's language.
# Ordinals (2.º, 1.ª), dates, times (9h15, 9:45), scores and ranges, telephone numbers, units,
# percentages and amounts in euros, the sign glued to the number or after a blank, the euro's before
# the number too. A count before a feminine noun is feminine (uma, duas, duzentas). Everything goes
# through [general], where at one place the longest match wins and, for matches of equal length,
# the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

LETTER = letter(["á", "à", "â", "ã", "é", "ê", "í", "ó", "ô", "õ", "ú", "ç"])
MONTHS = ["janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro",
          "outubro", "novembro", "dezembro"]
# Centuries: ordinals to the tenth, cardinals after.
CENTURIES = ["primeiro", "segundo", "terceiro", "quarto", "quinto", "sexto", "sétimo", "oitavo",
             "nono", "décimo", "onze", "doze", "treze", "catorze", "quinze", "dezasseis",
             "dezassete", "dezoito", "dezanove", "vinte", "vinte e um", "vinte e dois"]
HOURS = [("1", "uma hora"), ("01", "uma hora")]
# The telephone numbers of nine digits in groups
PHONE = (f"(?:(?:[29][0-9]{{2}}|80[08]|70[78]|76[01]){B}[0-9]{{3}}{B}[0-9]{{3}}"
         f"|2[0-9]{B}[0-9]{{3}}{B}[0-9]{{4}})")
# The part of the day of each hour of the twelve-hour clock but twelve, before noon and after:
# (first hour, last hour, words)
PERIODS_AM = [(1, 5, "da madrugada"), (6, 11, "da manhã")]
PERIODS_PM = [(1, 6, "da tarde"), (7, 11, "da noite")]
ERAS = [("a", "antes de Cristo"), ("d", "depois de Cristo")]
ABBREVIATIONS = [("Sra.", "senhora"), ("Dra.", "doutora"), ("Dr.ª", "doutora"),
                 ("Exmo.", "excelentíssimo"), ("Exma.", "excelentíssima")]
# What stands before an ordinal written with a degree sign (o 2° andar).
ARTICLES = ["o", "a", "os", "as", "do", "da", "no", "na", "ao", "à", "pelo", "pela"]

# (unit as written, the noun after one, the noun after any other number)
UNITS = [
    ("km", "quilómetro", "quilómetros"), ("m", "metro", "metros"),
    ("cm", "centímetro", "centímetros"), ("mm", "milímetro", "milímetros"),
    ("kg", "quilograma", "quilogramas"), ("g", "grama", "gramas"),
    ("mg", "miligrama", "miligramas"), ("t", "tonelada", "toneladas"), ("l", "litro", "litros"),
    ("L", "litro", "litros"), ("ml", "mililitro", "mililitros"),
    ("cl", "centilitro", "centilitros"), ("m²", "metro quadrado", "metros quadrados"),
    ("km²", "quilómetro quadrado", "quilómetros quadrados"),
    ("cm²", "centímetro quadrado", "centímetros quadrados"),
    ("m³", "metro cúbico", "metros cúbicos"), ("ha", "hectare", "hectares"),
    ("km/h", "quilómetro por hora", "quilómetros por hora"),
    ("m/s", "metro por segundo", "metros por segundo"), ("°C", "grau Celsius", "graus Celsius"),
    ("°F", "grau Fahrenheit", "graus Fahrenheit"), ("°", "grau", "graus"), ("h", "hora", "horas"),
    ("min", "minuto", "minutos"), ("s", "segundo", "segundos"), ("kW", "quilowatt", "quilowatts"),
    ("kWh", "quilowatt-hora", "quilowatts-hora"), ("MW", "megawatt", "megawatts"),
    ("W", "watt", "watts"), ("V", "volt", "volts"), ("GB", "gigabyte", "gigabytes"),
    ("MB", "megabyte", "megabytes"), ("EUR", "euro", "euros"), ("USD", "dólar", "dólares"),
    ("TB", "terabyte", "terabytes"), ("mAh", "miliampere-hora", "miliamperes-hora"),
    ("mph", "milha por hora", "milhas por hora"), ("μm", "micrómetro", "micrómetros"),
    ("µm", "micrómetro", "micrómetros"), ("μg", "micrograma", "microgramas"),
    ("µg", "micrograma", "microgramas"), ("GBP", "libra", "libras"),
    ("CHF", "franco suíço", "francos suíços"), ("BRL", "real", "reais"), ("JPY", "iene", "ienes"),
    ("ft", "pé", "pés"), ("lb", "libra", "libras"), ("lbs", "libra", "libras"),
    ("oz", "onça", "onças"), ("yd", "jarda", "jardas"),
]
UNITS_FEMININE = ["t", "h", "mph", "GBP", "lb", "lbs", "oz", "yd"]
# The first letters of the units, and of the signs, for the look ahead of the unit rule.
UNIT_FIRST = "(?:[BCEGJLMTUVWcfghklmosty]|°|μ|µ)"

# Nouns that are feminine beside those of the usual endings, nouns of those endings that are not,
# each list the longest first.
FEMININE_NOUNS = ["mulheres", "árvores", "árvore", "séries", "paredes", "classes", "partes",
                  "chaves", "fontes", "mulher", "tardes", "parede", "classe", "torres", "frases",
                  "flores", "pontes", "mortes", "série", "nuvens", "noites", "chave", "vozes",
                  "luzes", "peles", "ponte", "bases", "fases", "morte", "tarde", "redes", "fotos",
                  "fonte", "mãos", "dores", "nuvem", "gente", "torre", "vezes", "noite", "cores",
                  "frase", "parte", "mão", "base", "flor", "leis", "fase", "rede", "foto", "pele",
                  "dor", "vez", "luz", "voz", "cor", "lei"]
NOT_FEMININE = ["planetas", "planeta", "pijamas", "cinemas", "idiomas", "atletas", "cinema",
                "poetas", "idioma", "sofás", "climas", "atleta", "pijama", "mapas", "poeta",
                "clima", "sofá", "dias", "mapa", "dia",
                # words in -a that are no noun (de 1 a 30: de um a trinta)
                "a", "as", "da", "das", "na", "nas", "pela", "pelas", "para", "contra", "agora",
                "ainda", "fora", "cada"]
FEMININE_ENDINGS = ["ções", "sões", "ção", "dades", "agens", "são", "agem", "dade", "ãs", "as",
                    "ã", "a"]
NOT_FEMININE_ENDINGS = ["gramas", "grama", "istas", "emas", "ista", "ema"]

# The other currencies, the scale words and the rest of the kinds of numbers (romance_more.py).
# Brazilian texts write R$ and the scale words mi and bi.
FEMININE_NAMES = ["Maria", "Ana", "Amélia", "Teresa", "Isabel", "Leonor", "Beatriz", "Inês",
                  "Catarina", "Filipa", "Carlota", "Luísa", "Mafalda", "Urraca", "Joana"]
MORE = romance_more.Words(
    count="Num2Cardinal", count_f="Num2Cardinal.f", one="um", one_f="uma", and_="e",
    cents_and="e", of="de", half="meio", half_f="meia", minus="menos", plus="mais",
    currencies={
        "USD": ("um dólar", "dólares", False, "um cêntimo", "cêntimos"),
        "EUR": ("um euro", "euros", False, "um cêntimo", "cêntimos"),
        "BRL": ("um real", "reais", False, "um centavo", "centavos"),
        "GBP": ("uma libra", "libras", True, "um penny", "pence"),
        "JPY": ("um iene", "ienes", False, None, None),
        "CHF": ("um franco suíço", "francos suíços", False, "um cêntimo", "cêntimos"),
        "CNY": ("um yuan", "yuans", False, None, None),
    },
    scales=[("mil milhões", "mil milhões", "mil milhões", True),
            ("milhões|milhão|mi|M", "milhão", "milhões", True),
            ("bilhões|bilhão|bi", "bilhão", "bilhões", True), ("mil", None, "mil", False)],
    millions="milhões",
    not_names=["Há", "Em", "No", "Na", "Nos", "Nas", "O", "A", "Os", "As", "Um", "Uma", "De", "Do", "Da", "Dos", "Das", "Ao", "À", "E", "É", "Com", "Por", "Para", "Pelo", "Pela", "Que", "Se", "Não", "Seu", "Sua", "Foi", "Era", "São", "Mais", "Como", "Quando", "Mas", "Este", "Esta", "Ver", "Parte"],
    half_nouns_f=["hora", "dúzia", "garrafa", "chávena", "taça", "colher", "libra", "jornada", "volta", "pizza", "maçã", "página", "entrada"],
    half_nouns=["quilo", "litro", "metro", "copo", "frango", "dia", "ano", "mês", "século", "minuto", "segundo", "milhão", "ponto", "pacote"],
    regnal_ordinal_to=10,

    female_regnal=FEMININE_NAMES + ["Vitória", "Maria Pia"],
    roman_nouns=[cap(n) for n in ["capítulo", "tomo", "volume", "livro", "parte", "ato", "acto",
                                  "título", "canto", "lição"]],
    date_words=capitalised(["dia", "em", "até", "desde", "até ao dia", "no dia"]),
    date_of="de",
    time_words=capitalised(["às", "as", "pelas", "das", "até às", "a partir das"]),
    time_terms=("(?<![0-9.,])([01]?[0-9]|2[0-3])\\.(?:00|([0-5][0-9]))(?![0-9]|[:.,][0-9])",
                ["Num2Cardinal.f($1)", "$2: e ", "Num2Cardinal($2)"]),
    hour=("uma hora", "horas"), minute=("um minuto", "minutos"), second=("um segundo", "segundos"),
    signs=[("×", "vezes"), ("÷", "a dividir por"), ("=", "igual a")],
    x_times=True,
    x_word="por",
    x_score="a",
    x_score_after=capitalised(["venceu por", "ganhou por", "perdeu por", "vitória por",
                               "derrota por", "goleada por", "empate por", "placar de", "placar",
                               "placar:", "resultado:",
                               "venceu", "ganhou", "perdeu", "empatou", "bateu", "goleou"]),
    abbreviations=[("[Nn]\\.º|[Nn]\\.°|[Nn]º|[Nn]úm\\.", "número"), ("[Pp]ág\\.", "página"),
                   ("[Pp]ágs\\.", "páginas"), ("[Tt]el\\.", "telefone"),
                   ("[Ss]éc\\.", "século"), ("[Cc]ap\\.", "capítulo"),
                   ("[Aa]rt\\.", "artigo"), ("[Ff]ig\\.", "figura"), ("p\\.", "página"),
                   ("pp\\.", "páginas"), ("[Tt]ab\\.", "tabela"), ("[Vv]ol\\.", "volume"),
                   ("[Nn]\\.", "número")],
    name_abbreviations=[("D\\.(?=" + B + "(?:" + "|".join(FEMININE_NAMES) + ")(?![a-z]))", "Dona"),
                        ("D\\.", "Dom"), ("Av\\.", "Avenida"), ("Sr\\.", "senhor"),
                        ("Sto\\.", "Santo"), ("Sta\\.", "Santa"), ("Pç\\.|Pça\\.", "Praça"),
                        ("Prof\\.ª", "professora"), ("Prof\\.", "professor")],
    word_abbreviations=[
        ("etc\\.", "etcétera", True), ("aprox\\.", "aproximadamente", True),
        ("Aprox\\.", "Aproximadamente", True), ("p\\. ex\\.|p\\.ex\\.", "por exemplo", False),
        ("ex\\.", "exemplo", False), ("Ex\\.", "Exemplo", False), ("sr\\.", "senhor", False),
        ("sra\\.", "senhora", False), ("dr\\.", "doutor", False), ("dra\\.", "doutora", False),
        ("V\\. Exa\\.|V\\.Exa\\.", "Vossa Excelência", True), ("cf\\.|cfr\\.", "conforme", False),
        ("Cf\\.|Cfr\\.", "Conforme", False), ("vs\\.", "contra", False)],
    permille="por mil",
)

EURO_WORDS = dict(one="Num2Cardinal(${g})", euro="euro", euros="euros", millions_="de euros",
                  cent="um cêntimo", cents="cêntimos", and_="e")


def rules():
    r = Rules()
    r.comment("A count before a feminine noun is feminine: uma casa, duas pessoas, duzentas páginas")
    feminine = (f"(?:(?:{'|'.join(FEMININE_NOUNS)})(?!{LETTER})|{LETTER}++(?<="
                + "|".join(FEMININE_ENDINGS) + ")(?<!" + "|".join(NOT_FEMININE_ENDINGS) + "))")
    r.add(1, f"(?<![0-9])(?=-?[0-9](?:[0-9.]|{B}(?=[0-9]))*+{B}{LETTER})&&set:amount&&"
          "(?:(?<=[12])(?<!1[12])|(?<=[0-9]{3}))"
          f"(?={B}(?!(?:{'|'.join(NOT_FEMININE)})(?!{LETTER})){feminine})",
          "Num2Cardinal.f($1)")
    r.comment("Thousands grouped by points or by blanks")
    r.add(12, f"(?<![0-9])({SIGNED}[0-9]{{1,3}}+(?:(?:\\.[0-9]{{3}})+|(?:{B}[0-9]{{3}})+)"
          "(?:,[0-9]+)?)(?![0-9])", "Num2Cardinal($1)")
    r.comment("""
Telephone numbers are read digit by digit: nine digits from 2 or 9 in groups of three (912 345
678), or from 2 in groups of two, three and four (21 123 4567), free, shared-cost and national
numbers from 8 or 7 in groups of three (800 123 456, 707 200 300), any number that starts with 0,
a number after +""")
    r.add(2, f"(?<![0-9A-Za-z.,])((?<!\\+){PHONE}|0[0-9]{{2,}})"
          "(?![0-9]|[.,][0-9])", "Num2Digits($1)")
    r.add(4, *after_plus("mais"))
    r.comment("The typographic minus is read as the word")
    r.add(6, "−", "menos")
    r.comment("Abbreviations whose dots would otherwise end a sentence before a capital letter")
    r.add(5, SENTENCE_START + abbreviation_pattern([a for a, _ in ABBREVIATIONS]),
          "$0:map:abbreviation_first")
    r.add(7, abbreviation_pattern([a for a, _ in ABBREVIATIONS]), "$0:map:abbreviation")
    for i, (short, words) in enumerate(ERAS):
        r.add(8 + i, *era(short, words))
    r.comment("Percentages")
    r.add(10, f"(&&set:amount&&(?:,[0-9]+)?){BO}%", "Num2Cardinal($1)+ por cento")
    r.comment("""
Euros, the sign before the amount or after it. One euro and one cêntimo stay singular; cents are
read as cêntimos, without the euros when there are none and without the cêntimos when they are
00; whole millions take "de" (dois milhões de euros); any other fraction is read as a number;
before the number, an amount read as one or as millions gives way to the longer amount its
digits go on to (1 000, 2 000 000 123)""")
    r.add(20, euro_before(), euro_terms(EURO_BEFORE_GROUPS, **EURO_WORDS))
    r.add(21, euro_after(run_to("€")), euro_terms(EURO_AFTER_GROUPS, **EURO_WORDS))
    r.blank()
    r.comment("""
Ordinals: masculine 2.º or 2º, feminine 1.ª or 1ª; a degree sign after an article is an ordinal
too (o 2° andar); centuries in Roman numerals""")
    # (a number of thousands keeps its points: 1.000.º)
    r.add(40, "([0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)\\.?º", "Num2Ordinal($1)")
    r.add(41, "([0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)\\.?ª", "Num2Ordinal.f($1)")
    r.add(42, f"(?<![A-Za-z])&&set:article&&{B}([0-9]{{1,3}})\\.?°{NOT_AFTER_DEGREES}",
          "$1+ +Num2Ordinal($2)")
    r.add(43, f"(?<![A-Za-z])(?:({cap('séculos?')})|(séc)\\.|(Séc)\\.){B}(&&map:century&&)"
          "(?![A-Za-z])", "$1+$2:século+$3:Século+ +$4:map:century")
    r.comment("""
Dates: 31/01/2027, 31-01-2027, 31.01.2027 and 2027-01-31 are "trinta e um de janeiro de dois mil
e vinte e sete\"""")
    r.add(50, "(?<![0-9./-])(?=[0-9]{1,2}+[/.-])&&set:day&&([/.-])&&set:month_number&&\\2"
          "([0-9]{4})(?![0-9])", "Num2Cardinal($1)+ de +$3:map:month+ de +Num2Cardinal($4)")
    r.add(51, ISO_DATE, "Num2Cardinal($3)+ de +$2:map:month+ de +Num2Cardinal($1)")
    r.comment("""
Times of day: the hour is feminine (uma hora, vinte e duas horas); 9h15 is "nove horas e quinze",
9:45 "nove e quarenta e cinco", 13:00 "treze horas\"""")
    # (an h that begins a word is no hour's: 3 hóspedes, 2 hélices)
    r.add(60, f"(?<![0-9:.,])(?:(?:(0?1)|(?|([01]?[0-9]|2[0-3])|(24)(?={BO}h(?:{BO}00)?"
          f"(?![0-9A-Za-z]))))"
          f"{BO}h(?:{BO}00(?!{BO}min(?![0-9A-Za-z]))|{BO}([0-5][0-9])(?:{BO}min)?)?"
          "(?![0-9A-Za-z]|[\\xC3-\\xC5])"
          "|(?:(0?1)|([01]?[0-9]|2[0-4])):00(?![0-9A-Za-z])"
          "|([01]?[0-9]|2[0-3]):([0-5][0-9])(?![0-9]|[:.,][0-9]))",
          "$1:map:hour+Num2Cardinal.f($2)+ horas($2)+ e ($3)+Num2Cardinal($3)+$4:map:hour"
          "+Num2Cardinal.f($5)+ horas($5)+Num2Cardinal.f($6)+ e ($7)+Num2Cardinal($7)")
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour, then the part of the day it falls in
(sete da tarde); twelve is "meio-dia" and "meia-noite\"""")
    r.add(61, *merge(twelve_hour(lambda half, dot: [
        f"$1:{'meia-noite' if half == 'am' else 'meio-dia'}", "$2: e ", "Num2Cardinal($2)",
        f"${dot}:."], hours="(12)") + twelve_hour(lambda half, dot: [
            "Num2Cardinal.f($1)", "$2: e ", "Num2Cardinal($2)", f"$1:map:period_{half}",
            f"${dot}:."], hours="(1[01]|0?[1-9])")))
    r.comment("The plus of added time, the minute's mark taken with it (90'+3: noventa mais três)")
    r.add(62, added_time(), "mais")
    r.comment("A decade written with an s is no seconds (anos 80s: anos oitenta)")
    r.add(63, *romance_more.decade_rule(capitalised(["os", "anos", "década de"])))
    r.comment('Scores and ranges: 2-0 and 8-17 are read with "a"')
    r.add(65, f"(?<=[0-9]|[0-9]h){RANGE_BEHIND}-(?=[0-9]{{1,4}}(?:[.:h][0-9]{{2,3}})*h?"
          "(?:,[0-9]+)?(?![0-9]|[-/][0-9]|[A-Za-z]))", "a")
    r.comment("""
Units and currencies written as letters: heights and lengths (1,80 m is "um metro e oitenta"),
one with the singular, any other number with the plural; the count of a feminine noun is
feminine (duas toneladas)""")
    unit_look = f"{UNIT_FIRST}(?:[a-zA-Z/]|²|³){{0,3}}(?![a-zA-Z]|[\\xC3-\\xC5])"
    metres = f"{BO}m(?!/s{UNIT_END})"
    r.add(66, f"{run_to(unit_look)}"
          f"(?:(?<![0-9.,])1,([0-9]{{2}}){metres}|(?<![0-9.,])([2-9]),([0-9]{{2}}){metres}"
          f"|(&&set:one&&){BO}(&&set:unit_feminine&&)|(&&set:one&&){BO}(&&map:unit_one&&)"
          f"|(&&set:amount&&){BO}(&&set:unit_feminine&&)"
          f"|(&&set:amount&&(?:,[0-9]+)?){BO}(&&map:unit&&)){UNIT_END}",
          "um metro e ($1)+Num2Cardinal($1)+Num2Cardinal($2)+ metros e ($2)+Num2Cardinal($3)"
          "+Num2Cardinal.f($4)+ ($4)+$6:map:unit_one+Num2Cardinal($8)+ ($8)+$10:map:unit_one"
          "+Num2Cardinal.f($12)+ ($12)+$14:map:unit+Num2Cardinal($16)+ ($16)+$18:map:unit")
    r.comment("Any other run of digits")
    r.add(90, *romance_more.plain_number_rule(MORE, f"({SIGNED}[0-9]+(?:,[0-9]+)?)"))
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction; a postal code of four and three digits before its town (4000-123 Porto)""")
    r.add(91, *merge([code_branch("traço", "barra", after=[
        "[nN]\\.º ", "[nN]º ", "[nN]úmero ", "processo ", "[fF]atura ", "[fF]actura ",
        "[eE]ncomenda ", "[pP]edido "]), (
        f"(?<![0-9A-Za-z.,/-])([1-9][0-9]{{3}})(-)([0-9]{{3}})(?={B}(?:[A-Z]|Á|É|Ó))",
        ["Num2Cardinal($1)", "$2: traço ", "Num2Digits($3)"])]))
    romance_more.rules(r, MORE, 100)
    r.blank()
    return r


@say_as.adding("portuguese")
def text():
    maps = comments("Month names by number; centuries in Roman numerals; the hour one") + [
        "month", "century", "hour"] + comments("""
The part of the day that an hour of the twelve-hour clock falls in, before noon and after""") + [
        "period_am", "period_pm"] + comments("""
Units and currencies written as letters: the noun after any number but one, and after one;
abbreviations read as words, at a sentence's start with a capital""") + ["unit", "unit_one",
                                                                       "abbreviation",
                                                                       "abbreviation_first"]
    sets = comments("""
Patterns that a rule takes in as one group each (&&set:NAME&&): a number as Portuguese writes it
(its fraction left out), with its minus sign; the number one; a whole number of millions""") + [
        "amount", "one", "millions",
        "; The amounts that go on after a number read as one or as millions, and the forms of "
        "millions", "more_groups", "more_blank_groups", "more_dot_groups", "millions_blank",
        "millions_dot", "millions_plain", "amount_blank", "amount_dot", "amount_plain",
        "; A date's day and month", "day", "month_number",
        "; What stands before an ordinal written with a degree sign (o 2° andar)", "article",
        "; Units whose noun is feminine", "unit_feminine"]
    map_entries = {
        "month": months(MONTHS),
        "century": roman(CENTURIES),
        "hour": [f"{k}|||{w}" for k, w in HOURS],
        "period_am": periods(PERIODS_AM),
        "period_pm": periods(PERIODS_PM),
        "unit": units(UNITS, 2),
        "unit_one": units(UNITS, 1),
        "abbreviation": [f"{k}|||{w}" for k, w in ABBREVIATIONS],
        "abbreviation_first": first_of_sentence([f"{k}|||{w}" for k, w in ABBREVIATIONS]),
    }
    set_entries = {"amount": [amount()], "one": [ONE], "millions": [millions()]}
    set_entries.update(amount_forms())
    set_entries.update({
        "day": [DAY], "month_number": [MONTH_NUMBER],
        "article": [a if a == "à" else cap(a) for a in ARTICLES],
        "unit_feminine": UNITS_FEMININE,
    })
    currency = romance_more.currency_maps(MORE)
    currency.update(romance_more.abbreviation_maps(MORE))
    maps += ["; The words of each way of writing a currency: after one, after more, one cent, more "
             "cents; abbreviations before a number and before a name"] + list(currency)
    map_entries.update(currency)
    return source(HEADER, maps, sets, rules(), map_entries, set_entries)

"""Sentences, pauses and mark-up as texts, files, subtitles and chat write them, through the engine
on the demo's resources, road by road: line ends after an end mark, quotes after one, titles
before a name, mark-up between a word and its punctuation, breaks of no time, every say-as class,
the characters of each road's own script, the signs of addresses, and Open JTalk kept quiet.

Each table holds other inputs than the ones the fault was found with; the sentences are read from
the "sentbreak" view (the sentences joined by "##")."""
import json

import pytest


def sentences(engine, text):
    return engine.get_qmx_extra_info(text, "sentbreak").split("##")


# (alias, text, the sentences). A sentence's end mark before a line end (LF, CR LF, CR, U+2028,
# U+0085) ends it on every road, in plain text and in documents; a line end alone ends nothing.
LINE_END_CASES = [
    ("es", "Hace frío.\nCierra la puerta.", ["Hace frío.\n", "Cierra la puerta."]),
    ("es", "Hace frío.\r\nCierra la puerta.", ["Hace frío.\r\n", "Cierra la puerta."]),
    ("ru", "Уже поздно!\rПора домой.", ["Уже поздно!\r", "Пора домой."]),
    ("german", "Es regnet.\u2028Wir bleiben.", ["Es regnet.\u2028", "Wir bleiben."]),
    ("french", "Il pleut.\u0085On reste.", ["Il pleut.\u0085", "On reste."]),
    ("korean", "비가 온다.\n집에 가자.", ["비가 온다.\n", "집에 가자."]),
    ("enus", "ok!\nsee you", ["ok!\n", "see you"]),
    ("enus", "It rains.\nWe stay.", ["It rains.\n", "We stay."]),
    ("zhcn", "下雨了。\u2028我们走吧。", ["下雨了。\u2028", "我们走吧。"]),
    ("japanese", "雨だ。\u2028帰ろう。", ["雨だ。\u2028", "帰ろう。"]),
    ("es", "<speak>Hace frío.\nCierra la puerta.</speak>", ["Hace frío.\n", "Cierra la puerta."]),
    ("es", "Es una frase\nlarga.", ["Es una frase\nlarga."]),
    ("es", "Vino el Sr.\nPérez.", ["Vino el Sr.\nPérez."]),
    # A line end alone ends nothing on the Chinese and Japanese roads either: a subtitle wraps
    # its sentence over lines.
    ("zhcn", "明天我们一起\n去北京吧。", ["明天我们一起\n去北京吧。"]),
    ("zhcn", "下雨了\u2028我们走吧。", ["下雨了\u2028我们走吧。"]),
    ("japanese", "明日は友達と\r\n映画を見ます。", ["明日は友達と\r\n映画を見ます。"]),
    ("cantonese", "我哋聽日\n去飲茶。", ["我哋聽日\n去飲茶。"]),
    ("hk", "我哋聽日\r去飲茶。", ["我哋聽日\r去飲茶。"]),
    ("sichuan", "我们明天\n去成都。", ["我们明天\n去成都。"]),
    ("shanghai", "我们明朝\n去上海。", ["我们明朝\n去上海。"]),
    ("zhcn", "第一段\n\n第二段。", ["第一段\n\n", "第二段。"]),
]


@pytest.mark.parametrize("alias,text,expected", LINE_END_CASES)
def test_an_end_mark_before_a_line_end_ends_its_sentence(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# An initial of a Latin name among Han characters ends no sentence, whatever stands before it.
HAN_INITIAL_CASES = [
    ("zhcn", "我很喜欢Mary J. Blige的歌。再见。", ["我很喜欢Mary J. Blige的歌。", "再见。"]),
    ("hk", "我好鍾意J. K. Rowling嘅書。", ["我好鍾意J. K. Rowling嘅書。"]),
    ("sichuan", "我喜欢John F. Kennedy。", ["我喜欢John F. Kennedy。"]),
    ("japanese", "J. K. Rowlingの本を読んだ。", ["J. K. Rowlingの本を読んだ。"]),
]


@pytest.mark.parametrize("alias,text,expected", HAN_INITIAL_CASES)
def test_an_initial_among_han_characters_ends_no_sentence(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# A closing quote or bracket after an end mark stays with its sentence, and the sentence goes on
# before a clause, a word in lower case or a word written against the quote.
QUOTE_CASES = [
    ("es", "«¿Vienes?», preguntó ella.", ["«¿Vienes?», preguntó ella."]),
    ("german", "»Wirklich?« fragte sie. Ja.", ["»Wirklich?« fragte sie. ", "Ja."]),
    ("enus", "\u201CStop!\u201D she shouted.", ["\u201CStop!\u201D she shouted."]),
    ("enus", "\u201CStop!\u201D She left.", ["\u201CStop!\u201D ", "She left."]),
    ("french", "« Tu viens ? » demanda-t-il.", ["« Tu viens ? » demanda-t-il."]),
    ("ru", "«Правда?» — спросил он.", ["«Правда?» — спросил он."]),
    ("korean", "그가 \u201C정말?\u201D이라고 물었다.", ["그가 \u201C정말?\u201D이라고 물었다."]),
    ("zhcn", "他喊：\u201C快走！\u201D，我们就走了。", ["他喊：\u201C快走！\u201D，我们就走了。"]),
    ("japanese", "（注意！）明日は雨です。", ["（注意！）", "明日は雨です。"]),
]


@pytest.mark.parametrize("alias,text,expected", QUOTE_CASES)
def test_a_closing_quote_stays_with_its_sentence(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# A run of one letter stretched for effect is one word, in every script and on every road: no
# pause is put inside it (a run of one ideograph or kana, a syllable of its own, still gets its
# pauses).
STRETCHED_WORD_CASES = [
    ("es", "¡Vamoooooos ya!", "byte", "¡Vamoooooos ya!"),
    ("korean", "ㅎㅎㅎㅎㅎ 좋아", "byte", "ㅎㅎㅎㅎㅎ 좋아."),
    ("arabic", "واااااو جميل", "byte", "واااااو جميل."),
    ("ru", "Урааааа, победа!", "byte", "Урааааа, победа!"),
    ("thai", "ดีมากกกกกก", "byte", "ดีมากกกกกก."),
    ("enus", "Nooooooo way.", "finalbreak", "Nooooooo#1way#4"),
    ("zhcn", "Yessssss好的", "sentbreak", "Yessssss好的。"),
    ("zhcn", "哈哈哈哈哈好", "sentbreak", "哈哈哈，哈哈好。"),
]


@pytest.mark.parametrize("alias,text,stage,reading", STRETCHED_WORD_CASES)
def test_a_stretched_word_is_read_whole(selected, alias, text, stage, reading):
    assert selected(alias).get_qmx_extra_info(text, stage) == reading


# The formatting tags of subtitles (SubRip's <i>, <b>, <u>, <font>; WebVTT's <v Name>, <c.class>)
# are not read, on every road: a subtitle reads as its text without them, a line a sentence when
# its end mark ends it. Any other '<' of plain text stays.
SUBTITLE_CASES = [
    ("es", "<i>¿Dónde estabas?</i>\n<i>En casa.</i>", ["¿Dónde estabas?\n", "En casa."]),
    ("german", "<font color=\"#ffff00\">Wo warst du?</font>\r\n<b>Zu Hause.</b>",
     ["Wo warst du?\r\n", "Zu Hause."]),
    ("ru", "<v Анна>Где ты был?</v>\n<v Иван>Дома.</v>", ["Где ты был?\n", "Дома."]),
    ("korean", "<u>어디 있었어?</u>\n<u>집에.</u>", ["어디 있었어?\n", "집에."]),
    ("enus", "<b>Where were you?</b>\n<c.green>At home.</c>", ["Where were you?\n", "At home."]),
    ("zhcn", "<v 张三>你去哪儿了？</v>\n<v 李四>在家。</v>", ["你去哪儿了？\n", "在家。"]),
    ("japanese", "<i>どこにいたの？</i>\n<c.yellow>家だよ。</c>", ["どこにいたの？\n", "家だよ。"]),
    ("cantonese", "<i>我係香港人。</i>", ["我係香港人。"]),
    ("hk", "<v 阿明>我係香港人。</v>", ["我係香港人。"]),
    ("sichuan", "<b>你好。</b>", ["你好。"]),
    ("es", "<v.loud Ana>¡Corre!</v>\n<lang en>Run!</lang> <00:00:02.500>Ya.",
     ["¡Corre!\n", "Run! ", "Ya."]),
    ("es", "Escribe <nombre> y <b, fin.", ["Escribe <nombre> y <b, fin."]),
]


@pytest.mark.parametrize("alias,text,expected", SUBTITLE_CASES)
def test_subtitle_tags_are_not_read(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# A sentence too long for one piece is cut between words (MeCab's for Japanese, the segmenter's
# for Chinese, also without a break model) and never inside a number: a number is one word, its
# comma parts no clause.
LONG_SENTENCE_CASES = [
    ("japanese", "本日限りのセールでは人気の商品がすべて半額になっておりお会計は合計で123,456円と"
     "なりますのでお早めにどうぞ。",
     ["本日限りのセールでは人気の商品がすべて半額になっておりお会計は合計で123,456",
      "円となりますのでお早めにどうぞ。"]),
    ("japanese", "今日は朝から雨が降っていたので私たちは家の中でゆっくりと古い映画を見ながら温かい"
     "お茶を飲んで過ごしました",
     ["今日は朝から雨が降っていたので私たちは家の中でゆっくりと古い映画を見ながら温かいお茶",
      "を飲んで過ごしました"]),
    ("zhcn", "我们公司今年的销售额比去年同期增长了很多最后总共达到了12345678元这是一个非常好的成绩",
     ["我们公司今年的销售额比去年同期增长了很多最后总共达到了一千二百三十四万五千六百七十八",
      "元这是一个非常好的成绩。"]),
]


@pytest.mark.parametrize("alias,text,expected", LONG_SENTENCE_CASES)
def test_a_long_sentence_is_cut_between_words(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# A whole English sentence after a Chinese one is a sentence of its own, after a line end or not.
MIXED_SCRIPT_CASES = [
    ("zhcn", "我们回家吧。\nSee you tomorrow.", ["我们回家吧。\n", "See you tomorrow."]),
    ("zhcn", "没问题！Sure thing!", ["没问题！", "Sure thing!"]),
    ("zhcn", "真的吗？Really？", ["真的吗？", "Really？"]),
    ("zhcn", "好的，OK。", ["好的，OK。"]),
    ("cantonese", "收工啦。\nSee you.", ["收工啦。\n", "See you."]),
    ("hk", "冇問題！Sure thing!", ["冇問題！", "Sure thing!"]),
    ("cantonese_neural", "真係？Really？", ["真係？", "Really？"]),
    ("sichuan", "要得。OK。", ["要得。", "OK。"]),
    ("shanghai", "好个。\nThank you.", ["好个。\n", "Thank you."]),
]


@pytest.mark.parametrize("alias,text,expected", MIXED_SCRIPT_CASES)
def test_an_english_sentence_after_a_chinese_one_is_its_own(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# The number of a list's item, at the start of a line or after its bullet, is read with its item:
# its dot ends no sentence, on every road (the bullet is mark-up, not read).
LIST_ITEM_CASES = [
    ("es", "Ingredientes:\n1. Pela las patatas.\n2. Fríelas.",
     ["Ingredientes:\nuno. Pela las patatas.\n", "dos. Fríelas."]),
    ("it", "Istruzioni:\n1. Apri la scatola.\n2. Leggi il manuale.",
     ["Istruzioni:\nuno. Apri la scatola.\n", "due. Leggi il manuale."]),
    ("french", "À faire :\n1. Appeler Marie.\n- 2. Payer le loyer.",
     ["À faire :\nun. Appeler Marie.\n", "deux. Payer le loyer."]),
    ("dede", "Schritte:\n1. Datei öffnen.\n2. Speichern.",
     ["Schritte:\neins. Datei öffnen.\n", "zwei. Speichern."]),
    ("portuguese", "Passos:\n1. Abra o arquivo.\n2. Salve tudo.",
     ["Passos:\num. Abra o arquivo.\n", "dois. Salve tudo."]),
    ("ru", "Шаги:\n1. Открыть файл.\n• 2. Сохранить.",
     ["Шаги:\nодин. Открыть файл.\n", "два. Сохранить."]),
    ("indonesian", "Langkah:\n1. Buka aplikasi.\n2. Masuk akun.",
     ["Langkah:\nsatu. Buka aplikasi.\n", "dua. Masuk akun."]),
    ("malay", "Langkah:\n1. Buka aplikasi.\n2. Log masuk.",
     ["Langkah:\nsatu. Buka aplikasi.\n", "dua. Log masuk."]),
    ("filipino", "Hakbang:\n1. Buksan ang app.\n2. Mag-log in.",
     ["Hakbang:\nisa. Buksan ang app.\n", "dalawa. Mag-log in."]),
    ("vietnamese", "Các bước:\n1. Mở ứng dụng.\n2. Đăng nhập.",
     ["Các bước:\nmột. Mở ứng dụng.\n", "hai. Đăng nhập."]),
    ("thai", "ขั้นตอน:\n1. เปิดแอป.\n2. เข้าสู่ระบบ.",
     ["ขั้นตอน:\nหนึ่ง. เปิดแอป.\n", "สอง. เข้าสู่ระบบ."]),
    ("korean", "순서:\n1. 앱을 연다.\n2. 로그인한다.",
     ["순서:\n일. 앱을 연다.\n", "이. 로그인한다."]),
    ("arabic", "الخطوات:\n1. افتح التطبيق.\n2. سجل الدخول.",
     ["الخطوات:\nواحد. افتح التطبيق.\n", "اثنان. سجل الدخول."]),
    ("enus", "To do:\n1. Call Anna.\n* 2. Pay rent.",
     ["To do:\none. Call Anna.\n", "Two. Pay rent."]),
    ("engb", "To do:\r\n1. Call Anna.\r\n2. Pay rent.",
     ["To do:\r\none. Call Anna.\r\n", "Two. Pay rent."]),
    ("japanese", "手順：\n1. アプリを開く。\n2. ログインする。",
     ["手順：\n1. アプリを開く。\n", "2. ログインする。"]),
]


@pytest.mark.parametrize("alias,text,expected", LIST_ITEM_CASES)
def test_a_list_items_number_stays_with_its_item(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# A list's item numbers inside a line, after a sentence or a colon, are read with their items
# where the numbers count on (a word in lower case that reads one starts its sentence); a lone
# number after a sentence stays as it was read.
INLINE_LIST_ITEM_CASES = [
    ("es", "Pasos: 1. Descarga. 2. Ejecuta. 3. Listo.",
     ["Pasos: uno. Descarga. ", "dos. Ejecuta. ", "tres. Listo."]),
    ("it", "Passi: 1. Scarica. 2. Esegui.", ["Passi: uno. Scarica. ", "due. Esegui."]),
    ("french", "Étapes : 1. Télécharger. 2. Lancer.",
     ["Étapes : un. Télécharger. ", "deux. Lancer."]),
    ("dede", "Schritte: 1. Laden. 2. Starten.", ["Schritte: eins. Laden. ", "zwei. Starten."]),
    ("portuguese", "Passos: 1. Baixe. 2. Execute.", ["Passos: um. Baixe. ", "dois. Execute."]),
    ("ru", "Шаги: 1. Скачать. 2. Запустить.", ["Шаги: один. Скачать. ", "два. Запустить."]),
    ("indonesian", "Langkah: 1. Unduh. 2. Jalankan.",
     ["Langkah: satu. Unduh. ", "dua. Jalankan."]),
    ("malay", "Langkah: 1. Muat turun. 2. Jalankan.",
     ["Langkah: satu. Muat turun. ", "dua. Jalankan."]),
    ("filipino", "Hakbang: 1. I-download. 2. Patakbuhin.",
     ["Hakbang: isa. I-download. ", "dalawa. Patakbuhin."]),
    ("vietnamese", "Các bước: 1. Tải về. 2. Chạy.", ["Các bước: một. Tải về. ", "hai. Chạy."]),
    ("thai", "ขั้นตอน: 1. ดาวน์โหลด. 2. ติดตั้ง.", ["ขั้นตอน: หนึ่ง. ดาวน์โหลด. ", "สอง. ติดตั้ง."]),
    ("korean", "순서: 1. 받는다. 2. 연다.", ["순서: 일. 받는다. ", "이. 연다."]),
    ("arabic", "الخطوات: 1. نزّل. 2. شغّل.", ["الخطوات: واحد. نزّل. ", "اثنان. شغّل."]),
    ("enus", "Steps: 1. Download it. 2. Run it.", ["Steps: one. Download it. ", "Two. Run it."]),
    ("engb", "Do this first. 2. Then that. 3. Done.",
     ["Do this first. ", "Two. Then that. ", "Three. Done."]),
    ("es", "1. Abre. 2. Cierra.\nHazlo. 2. Luego eso.",
     ["uno. Abre. ", "dos. Cierra.\n", "Hazlo. dos. ", "Luego eso."]),
]


@pytest.mark.parametrize("alias,text,expected", INLINE_LIST_ITEM_CASES)
def test_a_list_items_number_inside_a_line_stays_with_its_item(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# An initial, one capital letter and its dot, before a name or another initial ends no sentence
# when a title, another initial, a capitalised word or the start of a sentence stands before it; a
# letter after a word in lower case ends its sentence.
INITIAL_CASES = [
    ("es", "Lo dijo Gabriel G. Márquez. J. L. Borges calló. Elegimos el plan B. Luego salimos.",
     ["Lo dijo Gabriel G. Márquez. ", "J. L. Borges calló. ", "Elegimos el plan B. ",
      "Luego salimos."]),
    ("it", "Lo scrisse Carlo E. Gadda. Poi G. B. Vico parlò.",
     ["Lo scrisse Carlo E. Gadda. ", "Poi G. B. Vico parlò."]),
    ("french", "Le Dr. J. Martin est venu. Puis Jean-Paul S. Dubois partit.",
     ["Le Docteur J. Martin est venu. ", "Puis Jean-Paul S. Dubois partit."]),
    ("dede", "Es sprach Thomas M. Weber. Dann kam Dr. K. Schmidt.",
     ["Es sprach Thomas M. Weber. ", "Dann kam Dr. K. Schmidt."]),
    ("portuguese", "Falou João G. Rosa. Depois J. M. Machado chegou.",
     ["Falou João G. Rosa. ", "Depois J. M. Machado chegou."]),
    ("ru", "Выступил Иван С. Петров. Потом М. Ю. Лермонтов ушёл.",
     ["Выступил Иван С. Петров. ", "Потом М. Ю. Лермонтов ушёл."]),
    ("indonesian", "Hadir Budi S. Santoso. Lalu Dr. A. Rahman datang.",
     ["Hadir Budi S. Santoso. ", "Lalu Doktor A. Rahman datang."]),
    ("malay", "Hadir Ahmad S. Ismail. Kemudian Dr. A. Rahman datang.",
     ["Hadir Ahmad S. Ismail. ", "Kemudian Doktor A. Rahman datang."]),
    ("filipino", "Dumating si Jose P. Rizal. Saka umalis.",
     ["Dumating si Jose P. Rizal. ", "Saka umalis."]),
    ("vietnamese", "Ông Nguyễn V. An đến. Sau đó đi.", ["Ông Nguyễn V. An đến. ", "Sau đó đi."]),
    ("enus", "Mary J. Blige sang. Then C. S. Lewis spoke. We chose plan B. Then we left.",
     ["Mary J. Blige sang. ", "Then C. S. Lewis spoke. ", "We chose plan B. ", "Then we left."]),
    ("enus", "We met J. R. R. Tolkien. Then we left.",
     ["We met J. R. R. Tolkien. ", "Then we left."]),
    ("ru", "Мы читали А. С. Пушкина. Потом ушли.", ["Мы читали А. С. Пушкина. ", "Потом ушли."]),
    ("engb", "Mary J. Blige sang. World War I. Then peace.",
     ["Mary J. Blige sang. ", "World War one. ", "Then peace."]),
]


@pytest.mark.parametrize("alias,text,expected", INITIAL_CASES)
def test_an_initial_ends_no_sentence(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# Abbreviations before a number, a name or a word in lower case end no sentence, and are read as
# their words where a native speaker says them so; one that starts a sentence is read with its
# capital, so that the sentence before it still ends; one that may stand last (etc., MwSt.) ends
# its sentence where a capital follows.
ABBREVIATION_CASES = [
    ("dede", "Das kostet ca. 30 Euro inkl. Versand. Bitte ggf. Frau Schulz anrufen. Zzgl. MwSt. "
     "Ende.",
     ["Das kostet circa dreißig Euro inklusive Versand. ",
      "Bitte gegebenenfalls Frau Schulz anrufen. ", "Zuzüglich Mehrwertsteuer. ", "Ende."]),
    ("it", "Ieri la dott.ssa Bruni ha visitato il sig. Neri. Portate penne, fogli ecc. Poi si "
     "parte.",
     ["Ieri la dottoressa Bruni ha visitato il signor Neri. ", "Portate penne, fogli eccetera. ",
      "Poi si parte."]),
    ("it", "Era tardi. Dott. Ferri entrò.",
     ["Era tardi. ", "Dottor Ferri entrò."]),
    ("portuguese", "No séc. XVIII Lisboa mudou. Levei pão, queijo etc. Depois voltei.",
     ["No século dezoito Lisboa mudou. ", "Levei pão, queijo etcétera. ", "Depois voltei."]),
    ("portuguese", "Era tarde. Sra. Costa saiu.",
     ["Era tarde. ", "Senhora Costa saiu."]),
    ("es", "Son aprox. las 5. Compra pan, leche, etc. Luego vuelve. El sr. Gómez dijo que sí.",
     ["Son aproximadamente las cinco. ", "Compra pan, leche, etcétera. ", "Luego vuelve. ",
      "El señor Gómez dijo que sí."]),
    ("es", "Llegué tarde. Sra. Ruiz, perdón.",
     ["Llegué tarde. ", "Señora Ruiz, perdón."]),
    ("french", "Rendez-vous avec Mme. Roux. Puis le Dr Faure et Mlle Petit.",
     ["Rendez-vous avec Madame Roux. ", "Puis le Docteur Faure et Mademoiselle Petit."]),
    ("french", "Cf. Chapitre 4 pour la suite. Par ex. Lyon.",
     ["Confer Chapitre quatre pour la suite. ", "Par exemple Lyon."]),
    ("vietnamese", "Tôi đã đến. PGS. Hoàng giảng bài. ThS. Lan cũng đến.",
     ["Tôi đã đến. ", "Phó giáo sư Hoàng giảng bài. ", "Thạc sĩ Lan cũng đến."]),
    ("indonesian", "Surat tsb. sudah dikirim. Tgl. 3 Juni ada rapat. Ir. Joko hadir.",
     ["Surat tersebut sudah dikirim. ", "Tanggal tiga Juni ada rapat. ", "Insinyur Joko hadir."]),
    ("malay", "Buah spt. Durian dan manggis. Hj. Ahmad datang.",
     ["Buah seperti Durian dan manggis. ", "Haji Ahmad datang."]),
    ("thai", "ผศ. สมศรี สอนวิชานี้ และ รศ. สมชาย ก็มา",
     ["ผู้ช่วยศาสตราจารย์ สมศรี สอนวิชานี้ และ รองศาสตราจารย์ สมชาย ก็มา"]),
    ("ru", "В 1990 г. в Москве открылся ресторан. Ул. Ленина, д. 5.",
     ["В тысяча девятьсот девяностом году в Москве открылся ресторан. ",
      "Улица Ленина, дом пять."]),
    # a place's abbreviation in the case its preposition or adjective asks
    ("ru", "Мы живём на ул. Гагарина, в д. 7. Офис в Тверской обл. рядом с пл. Победы.",
     ["Мы живём на улице Гагарина, в доме семь. ",
      "Офис в Тверской области рядом с площадью Победы."]),
    ("ru", "Проф. Смирнов читает лекцию. Акад. Орлов слушает.",
     ["Профессор Смирнов читает лекцию. ", "Академик Орлов слушает."]),
    # G. after the marker of a name is Ginoo; elsewhere it stays a letter.
    ("filipino", "Tumawag si G. Bautista kanina. Uminom ng bitamina G. Sumagot siya.",
     ["Tumawag si Ginoo Bautista kanina. ", "Uminom ng bitamina G. ", "Sumagot siya."]),
    ("vietnamese", "Mang sách, vở v.v. Rồi đi học v.v.\nĐến trường.",
     ["Mang sách, vở vân vân. ", "Rồi đi học vân vân.\n", "Đến trường."]),
    ("german", "Az. 7/2023 liegt vor. Wir warten.",
     ["Aktenzeichen sieben Schrägstrich zweitausenddreiundzwanzig liegt vor. ", "Wir warten."]),
    ("it", "Leggete il cap. 4, l'art. 12 e la fig. 3, n. 8.",
     ["Leggete il capitolo quattro, l'articolo dodici e la figura tre, numero otto."]),
    ("portuguese", "Leia o cap. 4, o art. 12 e a fig. 3.",
     ["Leia o capítulo quatro, o artigo doze e a figura três."]),
    ("es", "Lee el cap. 4, el art. 12 y la fig. 3.",
     ["Lee el capítulo cuatro, el artículo doce y la figura tres."]),
    # Before a number, a name or a capital: English's Latin and numbered abbreviations, and one
    # written with its capital at a sentence's start, read with it, so that the sentence before
    # still ends there.
    ("enus", "Use a fruit, e.g. Mango or lime. Arsenal vs. Chelsea ends 2-1. It was late. No. 4 "
     "won, vs. 2 before. Read Tab. 3 and para. 6.",
     ["Use a fruit, for example Mango or lime. ", "Arsenal versus Chelsea ends two to one. ",
      "It was late. ", "Number four won, versus two before. ",
      "Read Table three and paragraph six."]),
    ("engb", "Cities, i.e. Leeds and York, grew. It rained. Nos. 8 and 9 closed. Compare ext. 42, "
     "cf. Table 1.",
     ["Cities, that is Leeds and York, grew. ", "It rained. ", "Numbers eight and nine closed. ",
      "Compare extension four two, compare Table one."]),
    ("es", "Ganó. Pág. 12 lo cuenta. Léase p. 8, tab. 2 y vol. 3, cf. Cervantes. Betis vs. Sevilla "
     "acabó.",
     ["Ganó. ", "Página doce lo cuenta. ",
      "Léase página ocho, tabla dos y volumen tres, compárese Cervantes. ",
      "Betis contra Sevilla acabó."]),
    ("it", "Vinse. Fig. 2 lo mostra. Leggi p. 8, tab. 2 e vol. 3, cfr. Manzoni. Roma vs. Lazio "
     "finì.",
     ["Vinse. ", "Figura due lo mostra. ",
      "Leggi pagina otto, tabella due e volume tre, confronta Manzoni. ", "Roma contro Lazio finì."]),
    ("portuguese", "Venceu. Pág. 12 conta. Leia p. 8, tab. 2 e vol. 3, cf. Camões. Sporting vs. "
     "Benfica acabou.",
     ["Venceu. ", "Página doze conta. ",
      "Leia página oito, tabela dois e volume três, conforme Camões. ",
      "Sporting contra Benfica acabou."]),
    ("french", "Il a gagné. Fig. 2 le montre. Des villes, p. ex. Nantes ou Lille. Lyon vs. Nice a "
     "fini.",
     ["Il a gagné. ", "Figure deux le montre. ", "Des villes, par exemple Nantes ou Lille. ",
      "Lyon contre Nice a fini."]),
    ("dede", "Das Buch, Hrsg. Schneider, erschien. Bayern vs. Dortmund endete. Bsp. 3 zeigt es.",
     ["Das Buch, Herausgeber Schneider, erschien. ", "Bayern gegen Dortmund endete. ",
      "Beispiel drei zeigt es."]),
    ("indonesian", "Dia menang. No. 8 kalah. Hlm. 4 rusak.",
     ["Dia menang. ", "Nomor delapan kalah. ", "Halaman empat rusak."]),
    ("malay", "Dia menang. No. 8 kalah. Kemudian pulang.",
     ["Dia menang. ", "Nombor lapan kalah. ", "Kemudian pulang."]),
]


@pytest.mark.parametrize("alias,text,expected", ABBREVIATION_CASES)
def test_an_abbreviation_ends_no_sentence_it_does_not_end(selected, alias, text, expected):
    assert sentences(selected(alias), text) == expected


# Titles before a name end no sentence (whether the rules read them as words or not).
TITLE_CASES = [
    ("es", "Vino la Srta. López. Luego se fue.", 2),
    ("es", "La Dra. Ruiz llegó.", 1),
    ("french", "Mlle. Martin est là.", 1),
    ("german", "Hr. Meier kommt.", 1),
    ("portuguese", "O Eng. Silva chegou.", 1),
    ("enus", "Lt. Dan and Capt. Kirk came.", 1),
]


@pytest.mark.parametrize("alias,text,count", TITLE_CASES)
def test_a_title_before_a_name_ends_no_sentence(selected, alias, text, count):
    assert len(sentences(selected(alias), text)) == count


# The points of a time's a.m. or p.m., and of a ruler's number or an ordinal before the plus of
# added time, end the sentence only where one may end: at a line's end or before a capital.
NUMBER_DOT_CASES = [
    ("es", "Salimos a las 7 p.m. y cenamos.", ["Salimos a las siete de la tarde y cenamos."]),
    ("es", "Llegué a las 7 p.m. Luego cené.",
     ["Llegué a las siete de la tarde. ", "Luego cené."]),
    ("es", "Llegué a las 7 p.m.\nLuego cené.",
     ["Llegué a las siete de la tarde.\n", "Luego cené."]),
    ("ru", "Встреча в 9 a.m. и обед.", ["Встреча в девять утра и обед."]),
    ("korean", "9:15 a.m.에 연다. 그리고 닫는다.",
     ["오전 아홉 시 십오 분에 연다. ", "그리고 닫는다."]),
    ("german", "Unter Katharina II. wuchs das Reich.",
     ["Unter Katharina der zweiten wuchs das Reich."]),
    ("german", "Er traf in der 45.+1 und jubelte.",
     ["Er traf in der fünfundvierzigsten plus eins und jubelte."]),
]


@pytest.mark.parametrize("alias,text,expected", NUMBER_DOT_CASES)
def test_a_point_of_a_number_ends_a_sentence_only_where_one_may_end(selected, alias, text,
                                                                     expected):
    assert sentences(selected(alias), text) == expected


# Mark-up between a word and the comma after it changes no break: the document reads the breaks
# of its text written plainly.
COMMA_CASES = [
    ("zhcn", "<speak>我在<emphasis>北京</emphasis>，你们好。</speak>", "我在北京，你们好。"),
    ("zhcn", "<speak>我在北京<mark name=\"m\"/>，你们好。</speak>", "我在北京，你们好。"),
    ("japanese", "<speak>大阪<emphasis>で</emphasis>、東京に行く。</speak>", "大阪で、東京に行く。"),
    ("japanese", "<speak>大阪<lang xml:lang=\"ja\">で</lang>、東京に行く。</speak>", "大阪で、東京に行く。"),
]


@pytest.mark.parametrize("alias,document,text", COMMA_CASES)
def test_mark_up_before_a_comma_changes_no_break(selected, alias, document, text):
    engine = selected(alias)
    assert (engine.get_qmx_extra_info(document, "finalbreak") ==
            engine.get_qmx_extra_info(text, "finalbreak"))


# A comma after an element of another mark-up state still gives the word before it its pause.
PROSODY_COMMA_CASES = [
    ("zhcn", "<speak>我住在<prosody rate=\"90%\">北京</prosody>，我们走吧。</speak>", "北京#3"),
    ("japanese", "<speak><prosody rate=\"90%\">東京</prosody>、大阪に行く。</speak>", "東京#3"),
]


@pytest.mark.parametrize("alias,document,break_after", PROSODY_COMMA_CASES)
def test_a_comma_after_an_element_gives_the_word_before_it_its_pause(selected, alias, document,
                                                                       break_after):
    assert break_after in selected(alias).get_qmx_extra_info(document, "finalbreak")


# A break of strength none or of no time is no pause and ends no sentence; a time wins over a
# strength.
BREAK_CASES = [
    ("es", "<speak>Uno<break strength=\"none\"/> dos tres.</speak>", 1),
    ("es", "<speak>Uno<break time=\"0s\"/> dos tres.</speak>", 1),
    ("es", "<speak>Uno<break time=\"0ms\" strength=\"x-strong\"/> dos tres.</speak>", 1),
    ("es", "<speak>Uno<break strength=\"none\" time=\"300ms\"/> dos tres.</speak>", 2),
    ("enus", "<speak>One<break strength=\"none\"/> two three.</speak>", 1),
    ("zhcn", "<speak>我们<break time=\"0ms\"/>走吧。</speak>", 1),
]


@pytest.mark.parametrize("alias,document,count", BREAK_CASES)
def test_a_break_of_no_time_ends_no_sentence(selected, alias, document, count):
    assert len(sentences(selected(alias), document)) == count


# A say-as of a class the reader has no reading for is read as its text, with one line naming
# the class, and the document keeps its other mark-up; a known class written in another case
# ("Digits") is that class.
def test_a_say_as_of_an_unknown_class_keeps_the_documents_mark_up(selected, capture):
    engine = selected("enus")
    document = ('<speak>Read <say-as interpret-as="verbatim">IBM</say-as> and '
                '<sub alias="United Nations">UN</sub>, <say-as interpret-as="Digits">12</say-as>, '
                '<say-as interpret-as="Spell-Out">ok</say-as>.</speak>')
    assert (engine.get_qmx_extra_info(document, "finalpron") ==
            engine.get_qmx_extra_info("Read IBM and United Nations, 1 2, ok.", "finalpron"))
    _, err = capture()
    assert "refused" not in err
    assert err.count("SSML say-as class") == 2
    assert 'SSML say-as class "verbatim" is not one this reader knows' in err
    assert 'SSML say-as class "Spell-Out" is not one this reader knows' in err


# The class is named in any case: each reads as the class written in lower case, with no line.
SAY_AS_CASE_CASES = [
    ("es", '<speak>Son <say-as interpret-as="CARDINAL">21</say-as>.</speak>',
     '<speak>Son <say-as interpret-as="cardinal">21</say-as>.</speak>', "Son veintiuno ."),
    ("es", '<speak>Llame a <say-as interpret-as="CHARACTERS">OEA</say-as>.</speak>',
     '<speak>Llame a <say-as interpret-as="characters">OEA</say-as>.</speak>', "Llame a o e a ."),
    ("german", '<speak>Code <say-as interpret-as="Digits">42</say-as>.</speak>',
     '<speak>Code <say-as interpret-as="digits">42</say-as>.</speak>', None),
    ("ru", '<speak>Код <say-as interpret-as="Characters">ЖК</say-as>.</speak>',
     '<speak>Код <say-as interpret-as="characters">ЖК</say-as>.</speak>', "Код жэ ка ."),
]


@pytest.mark.parametrize("alias,document,lower,byte", SAY_AS_CASE_CASES)
def test_a_say_as_class_is_named_in_any_case(selected, capture, alias, document, lower, byte):
    engine = selected(alias)
    read = engine.get_qmx_extra_info(document, "byte")
    _, err = capture()
    assert "say-as class" not in err
    assert read == engine.get_qmx_extra_info(lower, "byte")
    if byte is not None:
        assert read == byte


# Every class reads its digits on every road, as plain text does: none is left out.
SAY_AS_DIGIT_ROADS = ["hk", "cantonese_neural", "cantonese", "zhcn", "sichuan", "shanghai",
                      "japanese", "es", "ru", "korean", "enus"]
SAY_AS_CLASSES = ["cardinal", "digits", "telephone", "date", "time", "currency", "measure",
                  "characters", "id", "address", "nick", "ordinal"]


@pytest.mark.parametrize("alias", SAY_AS_DIGIT_ROADS)
def test_every_say_as_class_reads_its_digits(selected, capture, alias):
    engine = selected(alias)
    for say_as in SAY_AS_CLASSES:
        engine.gen_tacotron_symbols(f'<speak>A <say-as interpret-as="{say_as}">2075</say-as>.</speak>')
        out, err = capture()
        assert "2075" not in err and "refused" not in err, (say_as, err)


# Where the dispatch has a handler for a class, each language reads it with its own words (a word
# read for a sign stands apart, also from the stop after the element).
SAY_AS_CASES = [
    ("es", '<speak>Llame a <say-as interpret-as="characters">OEA</say-as>.</speak>',
     "Llame a o e a ."),
    ("es", '<speak>Clave <say-as interpret-as="digits">907</say-as>.</speak>',
     "Clave nueve cero siete ."),
    ("es", '<speak>Teléfono <say-as interpret-as="telephone">+34 91 2</say-as>.</speak>',
     "Teléfono más tres cuatro, nueve uno, dos ."),
    ("es", '<speak>Es el <say-as interpret-as="date">2023-11-09</say-as>.</speak>',
     "Es el nueve de noviembre de dos mil veintitrés ."),
    ("german", '<speak>Es ist <say-as interpret-as="cardinal">1984</say-as>.</speak>',
     "Es ist eintausendneunhundertvierundachtzig ."),
    ("german", '<speak>Buchstabiere <say-as interpret-as="characters">VW</say-as>.</speak>',
     "Buchstabiere vau we ."),
    ("ru", '<speak>Код <say-as interpret-as="characters">ЖК</say-as>.</speak>', "Код жэ ка ."),
    ("korean", '<speak>코드 <say-as interpret-as="characters">KB</say-as>.</speak>',
     "코드 케이 비 ."),
    ("french", '<speak>Né le <say-as interpret-as="date">1999-12-31</say-as>.</speak>',
     "Né le trente-et-un décembre mille neuf cent quatre-vingt-dix-neuf ."),
]


@pytest.mark.parametrize("alias,document,byte", SAY_AS_CASES)
def test_say_as_classes_read_with_the_languages_words(selected, alias, document, byte):
    assert selected(alias).get_qmx_extra_info(document, "byte") == byte


def test_english_spells_characters_and_reads_digits_one_by_one(selected):
    engine = selected("enus")
    document = ('<speak>Spell <say-as interpret-as="characters">abc</say-as>, dial '
                '<say-as interpret-as="digits">907</say-as>.</speak>')
    assert (engine.get_qmx_extra_info(document, "finalpron") ==
            engine.get_qmx_extra_info("Spell A-B-C, dial 9 0 7.", "finalpron"))


def test_japanese_time_reads_its_hours_and_minutes(selected):
    engine = selected("japanese")
    assert (engine.get_qmx_extra_info(
        '<speak><say-as interpret-as="time">9:15</say-as>に出る。</speak>', "finalpron") ==
        engine.get_qmx_extra_info("9:15に出る。", "finalpron"))


# Every character of a road's own script is kept for the model, never left out.
SCRIPT_CASES = [
    ("thai", "ไปกรุงเทพฯ กับเพื่อนๆ", "ไปกรุงเทพฯ กับเพื่อนๆ."),
    ("korean", "ㅠㅠ 슬퍼", "ㅠㅠ 슬퍼."),
]


@pytest.mark.parametrize("alias,text,byte", SCRIPT_CASES)
def test_every_character_of_the_roads_script_is_kept(selected, capture, alias, text, byte):
    assert selected(alias).get_qmx_extra_info(text, "byte") == byte
    assert capture() == ("", "")


# The "@" and the dots of an e-mail or web address are read with the language's words.
ADDRESS_CASES = [
    ("german", "Schreib an post@firma.de bitte.", "Schreib an post ät firma Punkt de bitte."),
    ("french", "Écris à a.b@site.fr merci.", "Écris à a point b arobase site point fr merci."),
    ("arabic", "راسلني على x@y.com", "راسلني على x آت y نقطة com."),
    ("korean", "메일은 kim@mail.kr 입니다.", "메일은 kim 골뱅이 mail 점 kr 입니다."),
    ("thai", "ดูที่ www.test.th ครับ", "ดูที่ www จุด test จุด th ครับ."),
    ("vietnamese", "Gửi về an@vn.vn nhé.", "Gửi về an a còng vn chấm vn nhé."),
    ("italian", "Scrivi a info@posta.it oggi.", "Scrivi a info chiocciola posta punto it oggi."),
]

# The colon and slashes of a web address's scheme and the slashes of its path are read with the
# language's words too, on every road that reads addresses: nothing written is left out.
WEB_ADDRESS_CASES = [
    ("es", "Visita https://www.sitio.es hoy.",
     "Visita https dos puntos barra barra www punto sitio punto es hoy."),
    ("es", "Ve a sitio.es/ayuda/ ahora.", "Ve a sitio punto es barra ayuda barra ahora."),
    ("german", "Siehe http://amt.de/formulare bitte.",
     "Siehe http Doppelpunkt Schrägstrich Schrägstrich amt Punkt de Schrägstrich formulare bitte."),
    ("french", "Va sur https://site.fr/aide.",
     "Va sur https deux-points slash slash site point fr slash aide."),
    ("italian", "Vai su https://x.it/a/b oggi.",
     "Vai su https due punti barra barra x punto it barra a barra b oggi."),
    ("portuguese", "Vá a ftp://dados.pt hoje.",
     "Vá a ftp dois pontos barra barra dados ponto pt hoje."),
    ("ru", "Сайт https://www.site.ru/news сегодня.",
     "Сайт https двоеточие слэш слэш www точка site точка ru слэш news сегодня."),
    ("arabic", "زر https://x.com/a", "زر https نقطتان شرطة مائلة شرطة مائلة x نقطة com شرطة مائلة a."),
    ("korean", "주소는 https://naver.com/abc 입니다.",
     "주소는 https 콜론 슬래시 슬래시 naver 점 com 슬래시 abc 입니다."),
    ("thai", "ไป https://www.site.th นะ", "ไป https โคลอน สแลช สแลช www จุด site จุด th นะ."),
    ("vietnamese", "Vào https://vn.vn/a nhé.",
     "Vào https hai chấm gạch chéo gạch chéo vn chấm vn gạch chéo a nhé."),
    ("filipino", "Punta sa https://x.ph/a ngayon.",
     "Punta sa https tutuldok slash slash x tuldok ph slash a ngayon."),
    ("malay", "Layari https://x.my/a sekarang.",
     "Layari https titik bertindih garis condong garis condong x titik my garis condong a sekarang."),
    ("indonesian", "Buka https://x.id/a sekarang.",
     "Buka https titik dua garis miring garis miring x titik id garis miring a sekarang."),
    # A path ends before the dot of a file's type, which stays as written with what follows.
    ("es", "Ve a www.sitio.es/index.html ahora.",
     "Ve a www punto sitio punto es barra index.html ahora."),
]


@pytest.mark.parametrize("alias,text,byte", ADDRESS_CASES + WEB_ADDRESS_CASES)
def test_the_signs_of_addresses_are_read_with_the_languages_words(selected, capture, alias, text,
                                                                   byte):
    assert selected(alias).get_qmx_extra_info(text, "byte") == byte
    assert capture() == ("", "")


def test_japanese_reads_the_signs_of_a_web_address(selected):
    engine = selected("japanese")
    sentences = json.loads(engine.do_voicegen_qmx("くわしくはhttps://www.example.jp/help/で。"))
    assert [s["text"] for s in sentences["sentences"]][0].startswith(
        "くわしくはhttps コロン スラッシュ スラッシュ www ドット example ドット jp スラッシュ help "
        "スラッシュ で")


# Open JTalk writes no warnings on ordinary text: a sentence that opens with a quote, a bracket, a
# comma or a question mark, or with a long vowel mark; a symbol its tables have no part of speech
# for (≪, ～).
JAPANESE_TEXTS = ["「こんにちは」と彼は言った。", "（注意）明日は雨です。", "、それから帰った。",
                  "？本当に。", "『本』を読む。", "ーあ、疲れた。", "≪重要≫お知らせ", "♪～ラララ"]


@pytest.mark.parametrize("text", JAPANESE_TEXTS)
def test_open_jtalk_writes_no_warnings_on_ordinary_text(selected, capture, text):
    engine = selected("japanese")
    engine.gen_tacotron_symbols(text)
    engine.get_qmx_extra_info(text, "finalpron")
    assert "WARNING" not in capture()[1]

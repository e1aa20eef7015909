#!/usr/bin/env python3
"""Writes the real-text corpora of the language benchmarks from Debian's fortune data packages:
"mandarin.txt" from all of fortunes-zh's files (Chinese prose with the Latin words it holds, and
classical verse), "mandarin-prose.txt" from its prose file alone (richer in Latin words) and
"english.txt" from fortunes (English prose). One paragraph a line; the lines of a paragraph are joined, the
terminal colour codes of fortunes-zh dropped. Each file is an even sample of its sources' paragraphs
under `--max-bytes`. "mandarin-files.txt" and "english-files.txt" are the same sources whole and as
Debian ships them (their line breaks, "%" lines and colour codes kept), the text a user who feeds
the files themselves gives.

"<alias>-numbers.txt" (ru, arabic, korean, vietnamese, thai, indonesian, malay, filipino) are
prose with numbers at the density of news, shop and everyday text, written here, for the roads
whose languages no Debian text package holds: the speed of a road's number rules on text where
most words are no number.

With `--new-text` the same files hold text that the others never hold, for measuring on text not
seen while tuning: "english.txt" from the other prose files of fortunes and fortunes-min (computers,
debian, food, linux, news, sports, ...), "mandarin-prose.txt" from the paragraphs of fortunes-zh's
prose file that fall between those of its ordinary sample ("mandarin.txt" stays as it is).

The texts are made on the machine that runs the benchmarks and never kept in the repository.

    make_corpora.py --out-dir DIR [--max-bytes N] [--fortunes-dir DIR] [--new-text]
"""

import argparse
import pathlib
import re
import sys

FORTUNES = pathlib.Path("/usr/share/games/fortunes")
# fortunes-zh's files: its prose, then its two files of classical verse.
MANDARIN_FILES = ["chinese", "tang300", "song100"]
MANDARIN_PROSE_FILES = ["chinese"]
# fortunes' and fortunes-min's prose; the art and verse files are left out.
ENGLISH_FILES = ["fortunes", "literature", "people", "wisdom", "work", "science", "politics",
                 "humorists", "education", "men-women", "law", "medicine", "platitudes"]

# For --new-text: fortunes' other prose files (the art, verse and offensive ones left out).
NEW_ENGLISH_FILES = ["computers", "cookie", "debian", "definitions", "drugs", "food", "goedel",
                     "kids", "linux", "love", "magic", "miscellaneous", "news", "pets", "riddles",
                     "sports", "startrek", "zippy"]

# Paragraphs of prose with numbers as each language writes them, a few sentences each, most of their
# words no number: news, shops, recipes, sports, history, forms and everyday talk.
NUMBER_PROSE = {
    "ru": [
        "Утром в понедельник в город приехала делегация из 12 человек. Гостей встретили на "
        "вокзале и отвезли в гостиницу на улице Садовой, где для них подготовили программу на "
        "всю неделю.",
        "По данным статистического управления, в 2023 году население области выросло на 1,5 %, а "
        "средняя зарплата составила 54 300 рублей. Больше всего получают строители и врачи.",
        "Мы долго гуляли по парку, разговаривали о книгах и о детстве. Потом зашли в маленькое "
        "кафе, заказали кофе и кусок яблочного пирога и просидели там до темноты.",
        "Концерт начнётся в 19:30, билеты можно купить в кассе театра или на сайте. Детям до 7 "
        "лет вход бесплатный.",
        "Новый мост длиной 850 м соединит два берега реки уже к осени; строители обещают "
        "закончить работы до 15 октября.",
        "Бабушка всегда говорила, что хороший суп не терпит спешки. Она варила его на медленном "
        "огне почти 3 часа и никогда не пробовала раньше времени.",
        "Ночью температура опустится до -5 °C, а днём воздух прогреется до двух градусов тепла. "
        "Синоптики советуют одеваться теплее и не забывать зонты.",
        "В библиотеке хранится более 40 тыс. книг, из них около 300 — редкие издания XIX века. "
        "Читальный зал открыт с 10 до 18 часов.",
        "Команда выиграла со счётом 3:1 и вышла в полуфинал турнира. Тренер поблагодарил "
        "болельщиков, которые приехали поддержать игроков в другой город.",
        "Поезд прибыл с опозданием на 20 минут, и пассажиры успели замёрзнуть на перроне. "
        "Начальник станции извинился за задержку.",
        "Квартира площадью 65 м² стоит 8,2 млн рублей, что на 10 % дороже, чем год назад. "
        "Риелторы говорят, что спрос на жильё в этом районе по-прежнему высокий.",
        "Осенью в лесу особенно тихо. Листья шуршат под ногами, над озером стелется туман, и "
        "кажется, что время остановилось.",
        "Школа была построена в 1957 году, а в 2010-х её полностью отремонтировали. Сейчас в ней "
        "учатся 1200 детей.",
        "Чтобы испечь пирог, нужно 200 г муки, 3 яйца, стакан сахара и 100 мл молока. Духовку "
        "разогрейте до 180 градусов.",
        "Заседание перенесли на 5 марта, потому что половина депутатов была в командировке. "
        "Вопрос о бюджете снова отложили.",
        "Сын пошёл в 1-й класс, а дочь уже учится на 3-м курсе университета. Время летит "
        "незаметно.",
        "Пётр I основал Санкт-Петербург в 1703 году, и вскоре город стал столицей империи.",
        "За последние полгода цены на бензин выросли на 2 рубля за литр. Водители недовольны, но "
        "ездить меньше не стали.",
        "Мы проехали 120 км, прежде чем нашли заправку. Дорога шла через поля и маленькие "
        "деревни, где почти не было людей.",
        "Справки по телефону 8 (495) 123-45-67 с понедельника по пятницу.",
        "Он прочитал эту книгу за два вечера и сразу посоветовал её всем друзьям.",
        "В марафоне участвовали 5 тысяч бегунов из 32 стран; победитель пробежал дистанцию за "
        "2:08:15.",
    ],
    "arabic": [
        "أعلنت وزارة الصحة أن عدد الحالات الجديدة بلغ 245 حالة خلال الأسبوع الماضي، مؤكدة أن "
        "الوضع تحت السيطرة.",
        "وصل الوفد إلى العاصمة صباح الاثنين، وعقد اجتماعًا مطولًا مع المسؤولين لبحث سبل التعاون "
        "في مجالات التعليم والصحة والطاقة.",
        "ارتفعت أسعار النفط بنسبة 3 % لتصل إلى 85 دولارًا للبرميل، وهو أعلى مستوى منذ عدة أشهر.",
        "يبلغ عدد سكان المدينة نحو 3 ملايين نسمة، ويعمل معظمهم في التجارة والخدمات.",
        "تأسست الجامعة عام 1957، وتضم اليوم أكثر من 40 ألف طالب وطالبة في 12 كلية.",
        "تبدأ المباراة في الساعة 8:30 مساءً بتوقيت مكة المكرمة، ويتوقع أن يحضرها جمهور كبير.",
        "فاز الفريق بنتيجة 2-1 وتأهل إلى الدور نصف النهائي للمرة الأولى في تاريخه.",
        "تقع الشقة في الطابق 4 وتبلغ مساحتها 120 م²، وفيها ثلاث غرف ومطبخ واسع.",
        "كان الجو معتدلًا طوال اليوم، ثم هبت رياح باردة في المساء فعاد الناس إلى بيوتهم مبكرين.",
        "سجلت درجات الحرارة 45 °C في بعض المناطق الجنوبية، ونصحت الهيئة بعدم الخروج وقت الظهيرة.",
        "يستغرق الطريق من الرياض إلى جدة نحو 10 ساعات بالسيارة، لكن القطار الجديد يختصره كثيرًا.",
        "حضرت الحفل 5 طالبات من كل مدرسة، وألقت إحداهن كلمة قصيرة باسم زميلاتها.",
        "يمكن التواصل مع خدمة العملاء على الرقم 0551234567 من الأحد إلى الخميس.",
        "صدر الكتاب في 350 صفحة عن دار نشر في بيروت، ويتناول تاريخ المدينة في القرن 19.",
        "بلغت قيمة الصفقة 1.5 مليار ريال، وهي الأكبر في قطاع العقارات هذا العام.",
        "اشترت الأسرة 3 كغ من الأرز وكيسًا من السكر، ثم عادت إلى البيت قبل المغرب.",
        "يعمل في المصنع 250 عاملًا يتناوبون على ثلاث ورديات في اليوم.",
        "بلغ عدد زوار المعرض ١٢٠٠ زائر في يومه الأول، وفق ما أعلنه المنظمون.",
        "جلس الأطفال حول جدهم يستمعون إلى حكاياته عن البحر والسفن والمدن البعيدة.",
        "انخفض سعر الذهب إلى 2300 دولار للأونصة بعد قرار البنك المركزي رفع الفائدة.",
        "تبلغ المسافة بين المدينتين 75 كم تقريبًا، وتقطعها الحافلة في ساعة واحدة.",
        "حصل الطالب على 98 % في امتحان الثانوية العامة، واختار دراسة الطب.",
    ],
    "korean": [
        "오늘 아침 서울의 기온은 영하 5도까지 떨어졌다. 기상청은 내일도 추위가 이어질 것으로 "
        "내다봤다.",
        "회의는 오후 3시에 시작해서 5시쯤 끝났다. 참석자들은 다음 달 계획을 두고 오래 의견을 "
        "나눴다.",
        "이 책은 2019년에 처음 나와 지금까지 10만 부 넘게 팔렸다. 작가는 곧 두 번째 소설을 "
        "낼 예정이다.",
        "우리는 주말마다 공원에서 산책을 하고, 가끔은 근처 카페에 들러 커피를 마신다.",
        "행사에는 학생 150명과 교사 20명이 참석했다. 학생들은 직접 만든 작품을 전시했다.",
        "시장에서 사과 3개와 배 2개를 사서 모두 8,500원을 냈다. 작년보다 과일값이 많이 "
        "올랐다.",
        "서울에서 부산까지 KTX로 약 2시간 30분이 걸린다. 주말에는 표를 미리 사 두는 게 좋다.",
        "올해 수출액은 작년보다 12.5% 늘어난 6,800억 달러를 기록했다.",
        "새 아파트 단지는 2027년 3월에 완공될 예정이다. 모두 1,200세대가 입주한다.",
        "그는 마라톤 42.195km를 3시간 안에 완주했다. 결승선에서 가족들이 그를 기다리고 "
        "있었다.",
        "한국 대표팀이 2:1로 이겨 8강에 올랐다. 경기가 끝나자 관중석에서 환호가 터져 나왔다.",
        "문의 사항은 02-123-4567로 전화하시면 됩니다.",
        "할머니께서는 올해 여든 살이 되셨지만 여전히 매일 아침 텃밭에 나가신다.",
        "이번 달 전기 요금은 45,000원이 나왔다. 에어컨을 너무 오래 켜 둔 탓이다.",
        "창밖으로 비가 조용히 내리고 있었다. 그녀는 창가에 앉아 오래된 편지를 다시 읽었다.",
        "제3장에서는 조선 시대의 경제와 상업의 발달을 다룬다.",
        "배터리 용량은 5,000mAh이고, 무게는 190g이다. 가격은 799달러부터 시작한다.",
        "회원 수는 3년 만에 두 배로 늘어 지금은 2만 명이 넘는다.",
        "아이들은 방학 동안 도서관에서 책을 20권씩 읽었다.",
        "택배는 보통 1~2일 안에 도착하지만, 명절에는 더 늦어질 수 있다.",
        "지난해 이 지역을 찾은 관광객은 약 350만 명이었다.",
        "할인 기간에는 모든 상품을 30% 싸게 살 수 있다.",
    ],
}

SOUTHEAST_NUMBER_PROSE = {
    "vietnamese": [
        "Sáng thứ hai, đoàn khách gồm 12 người đến Hà Nội và nghỉ tại khách sạn trên phố Tràng "
        "Tiền. Họ dự kiến ở lại đến hết tuần.",
        "Theo Tổng cục Thống kê, năm 2023 dân số cả nước tăng 0,8% và thu nhập bình quân đạt "
        "4,9 triệu đồng mỗi tháng.",
        "Chúng tôi đi dạo quanh hồ, nói chuyện về sách vở và tuổi thơ, rồi ghé vào một quán cà phê "
        "nhỏ ngồi đến tối.",
        "Buổi hòa nhạc bắt đầu lúc 19:30, vé bán tại quầy hoặc trên mạng. Trẻ em dưới 6 tuổi được "
        "vào cửa miễn phí.",
        "Cây cầu dài 850 m sẽ nối hai bờ sông trước mùa mưa; nhà thầu hứa hoàn thành trước ngày "
        "15/10.",
        "Bà tôi nấu nồi canh chua trong gần 2 tiếng và không bao giờ nếm trước khi tắt bếp.",
        "Đêm nay nhiệt độ xuống còn 12°C, ban ngày trời hửng nắng. Người dân nên mặc ấm khi ra "
        "đường.",
        "Thư viện lưu giữ hơn 40.000 cuốn sách, trong đó khoảng 300 cuốn in từ thế kỷ XIX.",
        "Đội tuyển thắng 3-1 và vào bán kết. Huấn luyện viên cảm ơn các cổ động viên đã theo đội "
        "ra tận sân khách.",
        "Căn hộ 65 m² có giá 3,2 tỷ đồng, cao hơn năm ngoái 10%. Nhu cầu nhà ở khu này vẫn lớn.",
        "Mùa thu Hà Nội đẹp lắm. Lá vàng rơi trên vỉa hè, sương mù phủ mặt hồ và phố phường như "
        "chậm lại.",
        "Ngôi trường được xây năm 1957 và sửa lại toàn bộ vào năm 2010; hiện có 1.200 học sinh.",
        "Để làm bánh cần 200 g bột mì, 3 quả trứng, một cốc đường và 100 ml sữa.",
        "Cuộc họp dời sang ngày 5/3 vì một nửa đại biểu đi công tác.",
        "Gọi tổng đài 1900 1234 hoặc số 0912 345 678 để được hỗ trợ.",
        "Anh ấy đọc xong cuốn sách trong hai buổi tối rồi giới thiệu cho cả nhóm bạn.",
        "Hơn 5.000 vận động viên từ 32 nước tham gia giải chạy; người thắng về đích sau 2:08:15.",
        "Giá vàng hôm qua tăng lên 2.300 USD một ounce, cao nhất trong ba tháng.",
    ],
    "thai": [
        "เช้าวันจันทร์ คณะผู้แทน 12 คนเดินทางถึงกรุงเทพ และเข้าพักที่โรงแรมริมแม่น้ำเจ้าพระยา",
        "สำนักงานสถิติรายงานว่าปี 2566 ประชากรเพิ่มขึ้น 0.8% และรายได้เฉลี่ยอยู่ที่ 15,000 บาทต่อเดือน",
        "เราเดินเล่นรอบสวนสาธารณะ คุยกันเรื่องหนังสือและวัยเด็ก แล้วแวะร้านกาแฟเล็ก ๆ จนค่ำ",
        "คอนเสิร์ตเริ่มเวลา 19:30 น. ซื้อบัตรได้ที่หน้างานหรือทางออนไลน์ เด็กอายุต่ำกว่า 6 ปีเข้าฟรี",
        "สะพานใหม่ยาว 850 เมตรจะเชื่อมสองฝั่งแม่น้ำก่อนฤดูฝน ผู้รับเหมาสัญญาว่าจะเสร็จภายในเดือนตุลาคม",
        "คุณยายต้มแกงจืดเกือบ 2 ชั่วโมง และไม่เคยชิมก่อนปิดเตา",
        "คืนนี้อุณหภูมิลดลงเหลือ 18°C กลางวันแดดออก ประชาชนควรสวมเสื้อกันหนาว",
        "ห้องสมุดมีหนังสือมากกว่า 40,000 เล่ม ในจำนวนนี้ราว 300 เล่มพิมพ์ในศตวรรษที่ 19",
        "ไทยชนะ 3-1 และผ่านเข้ารอบรองชนะเลิศ โค้ชขอบคุณแฟนบอลที่เดินทางมาเชียร์",
        "คอนโดขนาด 35 ตร.ม. ราคา 3.2 ล้านบาท แพงขึ้นจากปีก่อน 10%",
        "ฤดูหนาวที่เชียงใหม่อากาศดีมาก หมอกลอยเหนือภูเขา และตลาดเช้าคึกคักไปด้วยผู้คน",
        "โรงเรียนสร้างเมื่อปี พ.ศ. 2500 และปรับปรุงใหม่ทั้งหมดในปี 2553 ปัจจุบันมีนักเรียน 1,200 คน",
        "ทำขนมต้องใช้แป้ง 200 กรัม ไข่ 3 ฟอง น้ำตาลหนึ่งถ้วย และนม 100 มล.",
        "การประชุมเลื่อนไปเป็นวันที่ 5 มี.ค. 2568 เพราะกรรมการครึ่งหนึ่งไปต่างจังหวัด",
        "ติดต่อสอบถามได้ที่ 02-123-4567 ในวันและเวลาราชการ",
        "เขาอ่านหนังสือเล่มนั้นจบในสองคืน แล้วแนะนำให้เพื่อนทุกคนอ่าน",
        "นักวิ่งกว่า 5,000 คนจาก 32 ประเทศร่วมแข่งขัน ผู้ชนะใช้เวลา 2:08:15",
        "ราคาทองคำเมื่อวานขึ้นไปที่ $2,300 ต่อออนซ์ สูงสุดในรอบสามเดือน",
    ],
    "indonesian": [
        "Senin pagi rombongan 12 orang tiba di Jakarta dan menginap di hotel di Jl. Thamrin. "
        "Mereka akan tinggal sampai akhir pekan.",
        "Menurut BPS, pada 2023 jumlah penduduk naik 1,1% dan rata-rata upah mencapai Rp3,2 juta "
        "per bulan.",
        "Kami berjalan-jalan di taman, mengobrol tentang buku dan masa kecil, lalu mampir ke kedai "
        "kopi kecil sampai malam.",
        "Konser dimulai pukul 19.30 WIB; tiket dijual di loket atau daring. Anak di bawah 6 tahun "
        "gratis.",
        "Jembatan sepanjang 850 m akan menghubungkan kedua tepi sungai sebelum musim hujan.",
        "Nenek memasak sayur asem hampir 2 jam dan tidak pernah mencicipinya sebelum matang.",
        "Malam ini suhu turun sampai 18°C, siangnya cerah. Warga diminta membawa jaket.",
        "Perpustakaan menyimpan lebih dari 40.000 buku, sekitar 300 di antaranya terbitan abad "
        "ke-19.",
        "Indonesia menang 3-1 dan lolos ke semifinal. Pelatih berterima kasih kepada para "
        "suporter.",
        "Apartemen seluas 65 m² dijual Rp1,5 miliar, 10% lebih mahal daripada tahun lalu.",
        "Musim kemarau di desa itu panjang. Sawah mengering, tetapi warga tetap bergotong royong "
        "membersihkan saluran air.",
        "Sekolah itu dibangun tahun 1957 dan direnovasi total pada 2010; kini muridnya 1.200 "
        "orang.",
        "Untuk membuat kue diperlukan 200 g tepung, 3 butir telur, segelas gula, dan 100 ml susu.",
        "Rapat ditunda sampai tanggal 5/3 karena separuh anggota sedang dinas luar.",
        "Hubungi 0812-3456-7890 atau (021) 555-1234 untuk informasi.",
        "Dia membaca buku itu dalam dua malam dan langsung merekomendasikannya kepada teman-teman.",
        "Lebih dari 5.000 pelari dari 32 negara ikut lomba; pemenangnya finis dalam 2:08:15.",
        "Harga emas kemarin naik ke US$2.300 per ons, tertinggi dalam tiga bulan.",
    ],
    "malay": [
        "Pagi Isnin, rombongan 12 orang tiba di Kuala Lumpur dan menginap di hotel di Jln. Ampang. "
        "Mereka akan berada di sini hingga hujung minggu.",
        "Menurut Jabatan Perangkaan, pada 2023 penduduk bertambah 1.1% dan gaji purata mencecah "
        "RM3,200 sebulan.",
        "Kami bersiar-siar di taman, berbual tentang buku dan zaman kanak-kanak, kemudian singgah "
        "di kedai kopi kecil sehingga malam.",
        "Konsert bermula pukul 8.30 malam; tiket dijual di kaunter atau dalam talian. Kanak-kanak "
        "bawah 6 tahun percuma.",
        "Jambatan sepanjang 850 m akan menghubungkan kedua-dua tebing sungai sebelum musim tengkujuh.",
        "Nenek memasak gulai hampir 2 jam dan tidak pernah merasanya sebelum masak.",
        "Malam ini suhu turun ke 22°C, siangnya cerah. Orang ramai dinasihatkan membawa payung.",
        "Perpustakaan menyimpan lebih 40,000 buku, kira-kira 300 daripadanya terbitan abad ke-19.",
        "Malaysia menang 3-1 dan layak ke separuh akhir. Jurulatih berterima kasih kepada penyokong.",
        "Kondominium seluas 65 m² dijual pada harga RM650,000, 10% lebih mahal berbanding tahun "
        "lalu.",
        "Musim buah di kampung itu meriah. Durian gugur setiap malam dan anak-anak bangun awal "
        "untuk mengutipnya.",
        "Sekolah itu dibina pada tahun 1957 dan diubah suai sepenuhnya pada 2010; kini muridnya "
        "1,200 orang.",
        "Untuk membuat kek, anda perlukan 200 g tepung, 3 biji telur, secawan gula dan 100 ml susu.",
        "Mesyuarat ditangguhkan ke tarikh 5/3 kerana separuh ahli bercuti.",
        "Hubungi 03-2161 2345 atau 012-345 6789 untuk maklumat lanjut.",
        "Dia membaca buku itu dalam dua malam dan terus mengesyorkannya kepada kawan-kawan.",
        "Lebih 5,000 pelari dari 32 negara menyertai larian; pemenangnya tamat dalam 2:08:15.",
        "Harga emas semalam naik ke US$2,300 seauns, tertinggi dalam tempoh tiga bulan.",
    ],
    "filipino": [
        "Noong Lunes ng umaga, dumating sa Maynila ang 12 delegado at tumuloy sa isang hotel sa "
        "Roxas Boulevard.",
        "Ayon sa PSA, tumaas ng 1.5% ang populasyon noong 2023 at umabot sa ₱18,000 ang karaniwang "
        "sahod kada buwan.",
        "Naglakad-lakad kami sa parke, nagkuwentuhan tungkol sa mga libro at pagkabata, saka "
        "tumambay sa maliit na kapihan hanggang gabi.",
        "Magsisimula ang konsiyerto sa 7:30 ng gabi; mabibili ang tiket sa takilya o online.",
        "Ang bagong tulay na 850 metro ang haba ay magdudugtong sa dalawang pampang bago mag-tag-ulan.",
        "Niluto ni Lola ang sinigang nang halos 2 oras at hindi niya ito tinikman bago hanguin.",
        "Bababa sa 18°C ang temperatura sa Baguio ngayong gabi, kaya magdala ng jacket.",
        "May higit 40,000 libro ang aklatan, at mga 300 dito ay inilimbag noong ika-19 na siglo.",
        "Tinalo ng Gilas ang Japan 88-80 at pumasok sa semifinal. Nagpasalamat ang coach sa mga "
        "tagahanga.",
        "Ang condo na 35 m² ay nagkakahalaga ng ₱3.2 milyon, 10% na mas mahal kaysa noong isang taon.",
        "Masaya ang pista sa baryo. May banda sa plaza, may palaro sa mga bata, at bukas ang bawat "
        "bahay sa bisita.",
        "Itinayo ang paaralan noong 1957 at inayos nang buo noong 2010; 1,200 na ang mag-aaral "
        "nito.",
        "Para sa keyk, kailangan ng 200 gramo ng harina, 3 itlog, isang tasang asukal at 100 ml na "
        "gatas.",
        "Ipinagpaliban ang pulong sa 3/5/2025 dahil kalahati ng mga miyembro ay nasa biyahe.",
        "Tumawag sa 0917 123 4567 o sa (02) 8123-4567 para sa impormasyon.",
        "Binasa niya ang libro sa loob ng dalawang gabi at agad itong inirekomenda sa mga kaibigan.",
        "Mahigit 5,000 mananakbo mula sa 32 bansa ang sumali; natapos ng nanalo ang karera sa "
        "2:08:15.",
        "Umakyat kahapon sa $2,300 kada onsa ang presyo ng ginto, pinakamataas sa loob ng tatlong "
        "buwan.",
    ],
}

COLOUR = re.compile(r"\x1b\[[0-9;]*m")
SPACES = re.compile(r"\s+")


# English prose with numbers as American and British text writes them (news, shops, recipes,
# sports, travel, manuals, forms), most of its words no number: the speed of the English rules
# and of Festival on text where numbers stand at everyday density.
ENGLISH_NUMBER_PROSE = {
    "enus": [
        "The city council met on Monday, March 3, 2025, and approved a budget of $4.2 million for "
        "road repairs. Work on the 12 busiest streets will start in April.",
        "Doors open at 7:30 p.m. and the show starts at 8pm sharp; tickets cost $25, or $15 for "
        "students with a valid ID.",
        "We walked along the river for an hour, talking about books and old friends, and then "
        "stopped at a small cafe for coffee and a slice of apple pie.",
        "Preheat the oven to 350°F, mix 2 1/2 cups of flour with 3/4 cup of sugar and bake for 25 "
        "to 30 minutes.",
        "The new bridge, 850 m long, will link both banks of the river by the end of 2026, about "
        "18 months later than planned.",
        "Overnight the temperature will drop to -5°C, and by noon it should reach 2 degrees. "
        "Forecasters expect up to 10 cm of snow in the hills.",
        "Sales rose 12.5% in the third quarter to $1.8 billion, while costs fell by 3%. Shares "
        "closed at $42.17, up 4.4x from their low in 2020.",
        "The library holds more than 40,000 books, and about 300 of them were printed before "
        "1800. The reading room is open from 9 a.m. to 6 p.m.",
        "The Eagles won 24-17 on Sunday and moved into 2nd place in the division, one game behind "
        "the leaders.",
        "The train was 20 minutes late, and the passengers waited in the cold on platform 4. The "
        "station manager apologized for the delay.",
        "A 2-bedroom apartment of 65 m² now costs £320,000, which is 10% more than a year ago. "
        "Agents say demand in the area is still high.",
        "In the autumn the forest is very quiet. Leaves rustle underfoot, a mist hangs over the "
        "lake, and it feels as if time has stopped.",
        "The school was built in 1957 and renovated in the 2010s. Today it has 1,200 pupils and "
        "68 teachers.",
        "Call us at (555) 123-4567 or 1-800-555-0199, Monday to Friday from 8:00 to 17:30, or "
        "write to support@example.com.",
        "The meeting was moved to 05/14/2025 because half of the board was traveling. The vote "
        "on the budget was postponed again.",
        "Our office is at 1600 Pennsylvania Ave NW, Washington, DC 20500, on the 3rd floor.",
        "She ran the marathon in 3:12:45, more than 15 minutes faster than last year, and "
        "finished 128th out of 5,000 runners.",
        "The laptop has 16 GB of memory, a 512 GB drive and a battery of 5000 mAh; it weighs just "
        "1.2 kg and costs €999.",
        "Gold rose to US$2,300 an ounce yesterday, its highest level in three months, while the "
        "yen traded at ¥151 to the dollar.",
        "He read the book in two nights and at once recommended it to all of his friends.",
        "Chapter IV describes the reign of Henry VIII, who married six times between 1509 and "
        "1547.",
        "Invoice #4521 is due on Jan. 15, 2026; the total is $1,234.56 including 8.25% tax.",
        "The speed limit is 65 mph on the highway and 25 mph near schools. A fine starts at $150.",
        "Mix 1/4 teaspoon of salt, 2 tbsp of butter and 250 ml of milk, then stir for 5 min.",
        "The company employs 3,400 people in 14 countries and opened its 100th store in March.",
        "Flight BA 286 leaves Heathrow at 10:40 and lands in San Francisco at 13:55 local time.",
        "The population grew from 2.1 million in 1990 to 3.4 million in 2020, a rise of 62%.",
        "Rain is likely on Tuesday and Wednesday, with highs near 68°F and lows around 50°F.",
        "On 14 July 1789 the crowd stormed the Bastille; the revolution lasted for 10 years.",
        "The package measures 30 x 20 x 15 cm and weighs 4.5 lb; shipping costs $12.99.",
        "Only 1 in 5 adults gets the 7 to 9 hours of sleep that doctors recommend every night.",
        "The 2024 season ended with 98 wins, the club's best record since the 1970s.",
        "Take 2 tablets every 4 to 6 hours, but no more than 8 in 24 hours.",
        "The old mill stood at the edge of the village, and children were told never to go near "
        "it after dark.",
        "Turn left on Main St, drive 2.5 miles and take exit 23 toward Route 9.",
        "Prices start at £9.99 a month, or £99 for the whole year, and the first 30 days are free.",
        "The summit is 4,810 m high, and the climb from the last hut takes about 6 hours.",
        "Between 2019 and 2023 the number of electric cars on the road tripled to 2.3 million.",
        "Add 3 eggs, one at a time, then fold in 200 g of chocolate melted at 45 °C.",
        "The museum opens at 10am on weekdays and at 9am on Saturdays; entry is $18.",
        "The ship, 300 ft long, carried 1,150 passengers and 400 crew on its first voyage in 1912.",
        "Our new plan costs $4.99/month and includes 50 GB of data and calls to 60 countries.",
        "The 3rd edition, published on 2023-09-01, adds 2 chapters and 120 pages of exercises.",
        "Kids under 12 eat free on Tuesdays between 5pm and 7pm.",
        "The vote passed 61-39, and the bill now goes to the House, where it needs 218 votes.",
        "The storm brought winds of up to 120 km/h and left 45,000 homes without power.",
        "She was born on May 3rd, 1999 in Leeds, and moved to Boston at the age of 21.",
        "Set the thermostat to 68 degrees at night and save up to 10% on heating.",
    ],
}


def is_wide(character):
    return ord(character) >= 0x2E80


def join_lines(lines, wide):
    """The lines of one paragraph as one line: Chinese lines meet without a space."""
    text = ""
    for line in lines:
        line = SPACES.sub(" ", line).strip()
        if not line:
            continue
        if text and not (wide and is_wide(text[-1]) and is_wide(line[0])):
            text += " "
        text += line
    return text


def paragraphs(path, wide):
    """The paragraphs of a fortune file: its entries cut at "%" lines, each cut at blank lines."""
    text = COLOUR.sub("", path.read_text(encoding="utf-8", errors="replace"))
    for entry in re.split(r"^%\s*$", text, flags=re.M):
        for block in re.split(r"\n\s*\n", entry):
            line = join_lines(block.splitlines(), wide)
            if any(c.isalpha() for c in line):
                yield line


def write_corpus(out_path, directory, names, wide, max_bytes, between=False):
    """Writes every n-th paragraph of the named files, n chosen so that the sample spans the whole
    of them and stays under max_bytes (with `between`, the paragraphs half-way between those);
    returns the number of lines."""
    lines = []
    for name in names:
        path = directory / name
        if not path.is_file():
            raise FileNotFoundError(f"{path} is missing: scripts/install-deps installs it")
        lines.extend(paragraphs(path, wide))
    total = sum(len(line.encode("utf-8")) + 1 for line in lines)
    stride = max(1, -(-total // max_bytes))
    if between and stride < 2:
        raise ValueError(f"{out_path.name}: its sources are too small for text between the sample")
    sample, size = [], 0
    for line in lines[stride // 2 if between else 0::stride]:
        size += len(line.encode("utf-8")) + 1
        if size > max_bytes:
            break
        sample.append(line)
    out_path.write_text("".join(line + "\n" for line in sample), encoding="utf-8")
    return len(sample)


def write_files(out_path, directory, names):
    """Writes the named files one after another, as they are."""
    data = b""
    for name in names:
        path = directory / name
        if not path.is_file():
            raise FileNotFoundError(f"{path} is missing: scripts/install-deps installs it")
        data += path.read_bytes()
    out_path.write_bytes(data)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--max-bytes", type=int, default=256 << 10)
    parser.add_argument("--fortunes-dir", type=pathlib.Path, default=FORTUNES)
    parser.add_argument("--new-text", action="store_true",
                        help="text that the ordinary corpora do not hold")
    args = parser.parse_args(argv)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    new = args.new_text
    try:
        for name, files, wide, between in [
                ("mandarin.txt", MANDARIN_FILES, True, False),
                ("mandarin-prose.txt", MANDARIN_PROSE_FILES, True, new),
                ("english.txt", NEW_ENGLISH_FILES if new else ENGLISH_FILES, False, False)]:
            write_corpus(args.out_dir / name, args.fortunes_dir, files, wide, args.max_bytes,
                         between)
        for alias, paragraphs_written in {**NUMBER_PROSE, **SOUTHEAST_NUMBER_PROSE,
                                          **ENGLISH_NUMBER_PROSE}.items():
            (args.out_dir / f"{alias}-numbers.txt").write_text(
                "".join(line + "\n" for line in paragraphs_written), encoding="utf-8")
        if not new:
            write_files(args.out_dir / "mandarin-files.txt", args.fortunes_dir, MANDARIN_FILES)
            write_files(args.out_dir / "english-files.txt", args.fortunes_dir, ENGLISH_FILES)
    except (FileNotFoundError, ValueError) as error:
        print(f"make_corpora.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

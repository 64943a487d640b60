-- Sample products for a development database: a handful of rows of ps_product_lang to read,
-- edit and translate from the back office. Products 1, 2 and 4 have English and Polish texts,
-- products 3 and 5 English only, so there is something to machine-translate.
--
-- Load it after schema.sql and translations.sql (scripts/run.sh does this for the development
-- instance). Loading it again is harmless: a row that exists is left as it is, so texts edited
-- in the back office survive. Never load it into a shop's real database.
--
-- The HTML fields (description, description_short, usage) pass the server's markup check: every
-- element closed, attribute values quoted, and no named entities other than the five of XML;
-- other characters are written as numeric references (&#8211; for an en dash) or as UTF-8.

SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;

SET @en = (SELECT id FROM orvane_language WHERE iso_code = 'en' ORDER BY id LIMIT 1);
SET @pl = (SELECT id FROM orvane_language WHERE iso_code = 'pl' ORDER BY id LIMIT 1);

INSERT INTO ps_product_lang
  (id_product, id_shop, id_lang, description, description_short, link_rewrite, meta_description,
   meta_keywords, meta_title, name, available_now, available_later, delivery_in_stock,
   delivery_out_stock, `usage`)
VALUES
  (1, 1, @en,
   '<p>Our <strong>stoneware mug</strong> is thrown by hand in a small workshop near Bolesławiec and glazed in a deep forest green. Each piece is slightly different &#8211; that is the charm of handmade pottery.</p><ul><li>Capacity: 350&#160;ml</li><li>Height: 9.5&#160;cm, diameter 8&#160;cm</li><li>Lead-free glaze, safe for food &amp; drink</li></ul><p>See the whole <a href="/collections/stoneware?colour=green&amp;sort=new" title="Stoneware &quot;Forest&quot; collection">Forest collection</a>.</p>',
   '<p>Hand-thrown stoneware mug, 350&#160;ml, forest green glaze.</p>',
   'stoneware-mug-forest-green',
   'Hand-thrown stoneware mug in forest green, 350 ml. Dishwasher and microwave safe.',
   'mug, stoneware, ceramic, handmade, green',
   'Stoneware Mug "Forest" 350 ml',
   'Stoneware Mug "Forest" 350 ml',
   'In stock', 'Back in stock soon', 'Ships in 1-2 days', 'Ships in 2-3 weeks',
   '<ol><li>Rinse before first use.</li><li>Dishwasher safe up to 60&#176;C.</li><li>Do not heat on an open flame.</li></ol>'),
  (1, 1, @pl,
   '<p>Nasz <strong>kubek z kamionki</strong> jest toczony ręcznie w małej pracowni pod Bolesławcem i szkliwiony na głęboki, leśny zielony kolor. Każdy egzemplarz jest trochę inny &#8211; to urok ręcznie robionej ceramiki.</p><ul><li>Pojemność: 350&#160;ml</li><li>Wysokość: 9,5&#160;cm, średnica 8&#160;cm</li><li>Szkliwo bezołowiowe, bezpieczne dla żywności &amp; napojów</li></ul><p>Zobacz całą <a href="/collections/stoneware?colour=green&amp;sort=new" title="Kolekcja &quot;Las&quot;">kolekcję Las</a>.</p>',
   '<p>Ręcznie toczony kubek z kamionki, 350&#160;ml, zielone szkliwo.</p>',
   'kubek-kamionka-lesna-zielen',
   'Ręcznie toczony kubek z kamionki w leśnej zieleni, 350 ml. Można myć w zmywarce.',
   'kubek, kamionka, ceramika, rękodzieło',
   'Kubek z kamionki „Las” 350 ml',
   'Kubek z kamionki „Las” 350 ml',
   'Dostępny', 'Wkrótce dostępny', 'Wysyłka w 1-2 dni', 'Wysyłka w 2-3 tygodnie',
   '<ol><li>Umyj przed pierwszym użyciem.</li><li>Można myć w zmywarce do 60&#176;C.</li><li>Nie podgrzewaj nad otwartym ogniem.</li></ol>'),

  (2, 1, @en,
   '<p>Warm, breathable and soft: these <em>merino wool socks</em> keep your feet dry on a long hike and comfortable at the desk.</p><ul><li>70&#160;% merino wool, 25&#160;% polyamide, 5&#160;% elastane</li><li>Cushioned sole &amp; reinforced heel</li><li>Sizes 36&#8211;46</li></ul><p>Not sure about the size? Check our <a href="/pages/size-guide#socks">size guide</a>.</p>',
   '<p>Merino wool socks with a cushioned sole, in three colours.</p>',
   'merino-wool-socks',
   'Merino wool hiking socks with a cushioned sole. Warm, breathable, sizes 36-46.',
   'socks, merino, wool, hiking',
   'Merino Wool Socks',
   'Merino Wool Socks',
   'In stock', 'Available for pre-order', 'Ships tomorrow', 'Ships in 10 days',
   '<p>Wash inside out at 30&#176;C on a wool programme. <strong>Do not tumble dry.</strong></p>'),
  (2, 1, @pl,
   '<p>Ciepłe, oddychające i miękkie: te <em>skarpety z wełny merino</em> utrzymają stopy w suchości na długiej wędrówce i w wygodzie przy biurku.</p><ul><li>70&#160;% wełny merino, 25&#160;% poliamidu, 5&#160;% elastanu</li><li>Amortyzowana podeszwa &amp; wzmocniona pięta</li><li>Rozmiary 36&#8211;46</li></ul><p>Nie wiesz, jaki rozmiar wybrać? Zajrzyj do <a href="/pages/size-guide#socks">tabeli rozmiarów</a>.</p>',
   '<p>Skarpety z wełny merino z amortyzowaną podeszwą, w trzech kolorach.</p>',
   'skarpety-welna-merino',
   'Skarpety trekkingowe z wełny merino z amortyzowaną podeszwą. Rozmiary 36-46.',
   'skarpety, merino, wełna, trekking',
   'Skarpety z wełny merino',
   'Skarpety z wełny merino',
   'Dostępne', 'Dostępne w przedsprzedaży', 'Wysyłka jutro', 'Wysyłka w 10 dni',
   '<p>Pierz na lewej stronie w 30&#176;C w programie do wełny. <strong>Nie susz w suszarce.</strong></p>'),

  (3, 1, @en,
   '<p>A <strong>bamboo cutting board</strong> that is kind to your knives and easy to care for. The juice groove catches liquids, the rubber feet keep it in place.</p><ul><li>Size: 40 &#215; 28 &#215; 2&#160;cm</li><li>Made of FSC&#174;-certified bamboo</li><li>Juice groove on one side, flat on the other</li></ul><p>Pairs well with our <a href="/products/chef-knife-20cm">chef&apos;s knife</a>.</p>',
   '<p>Large bamboo cutting board with a juice groove.</p>',
   'bamboo-cutting-board-large',
   'Large bamboo cutting board, 40 x 28 cm, with juice groove and non-slip feet.',
   'cutting board, bamboo, kitchen',
   'Bamboo Cutting Board, Large',
   'Bamboo Cutting Board',
   'In stock', 'Out of stock', 'Ships in 1-2 days', 'Ships in 3 weeks',
   '<ol><li>Wash by hand with warm water &amp; mild soap.</li><li>Dry upright.</li><li>Oil now and then with food-grade mineral oil.</li></ol>'),

  (4, 1, @en,
   '<p>Three <strong>linen tea towels</strong> woven from Baltic flax. Linen dries fast, leaves no lint on glasses and gets softer with every wash.</p><ul><li>Set of 3: natural, grey &amp; rust</li><li>Size: 50 &#215; 70&#160;cm each</li><li>100&#160;% linen, OEKO-TEX&#174; Standard 100</li></ul>',
   '<p>Set of three linen tea towels, 50 &#215; 70&#160;cm.</p>',
   'linen-tea-towels-set-of-3',
   'Set of three linen tea towels woven from Baltic flax, 50 x 70 cm.',
   'tea towel, linen, kitchen, set',
   'Linen Tea Towels, Set of 3',
   'Linen Tea Towels, Set of 3',
   'In stock', 'Back in stock in two weeks', 'Ships in 1-2 days', 'Ships in 2 weeks',
   '<p>Machine wash at 40&#176;C. Iron damp if you like them crisp.</p>'),
  (4, 1, @pl,
   '<p>Trzy <strong>lniane ściereczki kuchenne</strong> tkane z bałtyckiego lnu. Len szybko schnie, nie zostawia włókien na szkle i mięknie z każdym praniem.</p><ul><li>Zestaw 3 sztuk: naturalna, szara &amp; rdzawa</li><li>Wymiary: 50 &#215; 70&#160;cm każda</li><li>100&#160;% lnu, OEKO-TEX&#174; Standard 100</li></ul>',
   '<p>Zestaw trzech lnianych ściereczek, 50 &#215; 70&#160;cm.</p>',
   'lniane-sciereczki-zestaw-3',
   'Zestaw trzech lnianych ściereczek kuchennych z bałtyckiego lnu, 50 x 70 cm.',
   'ściereczka, len, kuchnia, zestaw',
   'Lniane ściereczki kuchenne, zestaw 3 szt.',
   'Lniane ściereczki, zestaw 3 szt.',
   'Dostępne', 'Ponownie dostępne za dwa tygodnie', 'Wysyłka w 1-2 dni', 'Wysyłka w 2 tygodnie',
   '<p>Pierz w pralce w 40&#176;C. Prasuj lekko wilgotne, jeśli lubisz sztywne.</p>'),

  (5, 1, @en,
   '<p>The <strong>French press</strong> brews a full-bodied cup in four minutes, without paper filters or capsules.</p><ul><li>Capacity: 1&#160;l (8 cups)</li><li>Borosilicate glass jug &amp; stainless steel frame</li><li>Triple filter for a clean cup</li></ul><p>Brewing tip: use coarse ground coffee, 60&#160;g per litre, water just off the boil (about 94&#176;C). More recipes on our <a href="https://example.com/blog/french-press?utm_source=shop&amp;utm_medium=product">blog</a>.</p>',
   '<p>One-litre French press with a triple stainless steel filter.</p>',
   'french-press-1l',
   'One-litre French press coffee maker with borosilicate glass and a triple filter.',
   'french press, coffee, cafetiere',
   'French Press Coffee Maker 1 l',
   'French Press 1 l',
   '', 'Expected next month', 'Ships in 1-2 days', 'Ships in 4-5 weeks',
   '<ol><li>Add coarse coffee and hot water.</li><li>Stir, put the lid on, wait 4 minutes.</li><li>Press the plunger down slowly &#8211; and pour.</li></ol><p><em>Glass jug: hand wash only.</em></p>')
ON DUPLICATE KEY UPDATE id_product = id_product;

-- The sample database: a small shop with customers, products, orders and their lines, enough
-- rows to page through, foreign keys to follow and a view to browse.
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    country TEXT NOT NULL,
    tier TEXT NOT NULL DEFAULT 'standard' CHECK (tier IN ('standard', 'silver', 'gold')),
    created_at TEXT NOT NULL
);

CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    category_id INTEGER NOT NULL REFERENCES categories(id),
    name TEXT NOT NULL,
    price_cents INTEGER NOT NULL CHECK (price_cents > 0),
    in_stock INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(id),
    status TEXT NOT NULL CHECK (status IN ('new', 'paid', 'shipped', 'cancelled')),
    ordered_at TEXT NOT NULL,
    note TEXT
);

CREATE TABLE order_items (
    order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    unit_price_cents INTEGER NOT NULL,
    PRIMARY KEY (order_id, product_id)
);

CREATE INDEX orders_by_customer ON orders(customer_id);
CREATE INDEX order_items_by_product ON order_items(product_id);

INSERT INTO categories (id, name) VALUES
    (1, 'Coffee'), (2, 'Tea'), (3, 'Equipment'), (4, 'Books'), (5, 'Gifts');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO products (id, category_id, name, price_cents, in_stock)
SELECT i,
       1 + (i % 5),
       CASE 1 + (i % 5)
           WHEN 1 THEN 'Roast No. ' || i
           WHEN 2 THEN 'Leaf Blend ' || i
           WHEN 3 THEN 'Brewer Model ' || i
           WHEN 4 THEN 'Field Guide Vol. ' || i
           ELSE 'Gift Box ' || i
       END,
       500 + (i * 137) % 9000,
       (i % 7) != 0
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO customers (id, name, email, country, tier, created_at)
SELECT i,
       (SELECT v FROM (SELECT 'Ada' AS v, 0 AS k UNION ALL SELECT 'Grace', 1 UNION ALL
                       SELECT 'Linus', 2 UNION ALL SELECT 'Margaret', 3 UNION ALL
                       SELECT 'Ken', 4 UNION ALL SELECT 'Barbara', 5 UNION ALL
                       SELECT 'Dennis', 6 UNION ALL SELECT 'Frances', 7)
        WHERE k = i % 8) || ' ' ||
       (SELECT v FROM (SELECT 'Lovelace' AS v, 0 AS k UNION ALL SELECT 'Hopper', 1 UNION ALL
                       SELECT 'Thompson', 2 UNION ALL SELECT 'Hamilton', 3 UNION ALL
                       SELECT 'Ritchie', 4 UNION ALL SELECT 'Liskov', 5 UNION ALL
                       SELECT 'Allen', 6)
        WHERE k = i % 7),
       'customer' || i || '@example.com',
       (SELECT v FROM (SELECT 'DE' AS v, 0 AS k UNION ALL SELECT 'FR', 1 UNION ALL
                       SELECT 'GB', 2 UNION ALL SELECT 'US', 3 UNION ALL SELECT 'JP', 4 UNION ALL
                       SELECT 'BR', 5)
        WHERE k = i % 6),
       CASE WHEN i % 10 = 0 THEN 'gold' WHEN i % 4 = 0 THEN 'silver' ELSE 'standard' END,
       date('2024-01-01', '+' || (i * 3) || ' days')
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)
INSERT INTO orders (id, customer_id, status, ordered_at, note)
SELECT i,
       1 + (i * 7) % 250,
       CASE i % 9 WHEN 0 THEN 'cancelled' WHEN 1 THEN 'new' WHEN 2 THEN 'paid' ELSE 'shipped' END,
       datetime('2024-03-01 09:00:00', '+' || (i * 11) || ' hours'),
       CASE WHEN i % 13 = 0 THEN 'Gift wrap, please' ELSE NULL END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200),
     k(j) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2)
INSERT INTO order_items (order_id, product_id, quantity, unit_price_cents)
SELECT i, 1 + (i * 3 + j * 11) % 40, 1 + (i + j) % 4,
       (SELECT price_cents FROM products WHERE id = 1 + (i * 3 + j * 11) % 40)
FROM n, k
WHERE j <= i % 3;

CREATE VIEW order_totals AS
SELECT o.id AS order_id,
       c.name AS customer,
       o.status,
       o.ordered_at,
       SUM(oi.quantity * oi.unit_price_cents) / 100.0 AS total
FROM orders o
JOIN customers c ON c.id = o.customer_id
JOIN order_items oi ON oi.order_id = o.id
GROUP BY o.id;

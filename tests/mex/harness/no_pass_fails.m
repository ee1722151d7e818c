% Must fail: a script that ends with status 0 but never says PASS.
x = 1;

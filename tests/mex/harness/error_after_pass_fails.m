% Must fail: a script that prints PASS and then errors.
disp PASS
error ('this error comes after PASS');

% kolmerant: a matrix resampled bilinearly at 1-based row and column
% positions; outside, the value the first output element holds.
1;

T = reshape (cos ((1:9*11) / 4) * 10 + (1:9*11) / 7, 9, 11);
[X, Y] = ndgrid (1:9, 1:11);
assert (kolmerant (T, X, Y), T);

% Against interp2 (its first coordinate is the column): inside, bounds included.
X = 1 + 8 * rand (9, 11); Y = 1 + 10 * rand (9, 11);
X(2) = 9; Y(2) = 11;  % the last corner, inside
got = kolmerant (T, X, Y);
assert (size (got), size (T));
assert (got, interp2 (T, Y, X, 'linear'), 1e-12);

% Outside: element 1 inside gives its value to every outside element.
X(1) = 2.5; Y(1) = 3.25;
X(5) = 0.5; Y(7) = 11.5; X(8) = NaN; Y(9) = -Inf;
got = kolmerant (T, X, Y);
first = interp2 (T, 3.25, 2.5, 'linear');
assert (got(1), first, 1e-12);
assert (got([5 7 8 9]), first * ones (1, 4), 1e-12);
% Element 1 outside: it and the other outside elements are 0.
X(1) = 10;
got = kolmerant (T, X, Y);
assert (got([1 5 7 8 9]), zeros (1, 5));
inside = true (size (T)); inside([1 5 7 8 9]) = false;
assert (got(inside), interp2 (T, Y(inside), X(inside), 'linear'), 1e-12);

refusals = {
  @() kolmerant (T, X), 'kolmerant needs three arguments: T, X, Y.'
  @() kolmerant (single (T), X, Y), 'T must be a real double matrix.'
  @() kolmerant (T, X(1:end-1), Y), 'X must be a real double array with as many elements as T.'
  @() kolmerant (T, X, int32 (Y)), 'Y must be a real double array with as many elements as T.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'kolmerant', refusals{k, 2});
end
disp PASS

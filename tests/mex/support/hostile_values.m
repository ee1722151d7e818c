function values = hostile_values (x, huge, large)
  % values = hostile_values (x, huge, large): hostile replacements for the
  % valid argument (or structure field) X, as a struct array of .label and
  % .value: other classes, empty arrays, NaN and Inf, huge (when HUGE is
  % true), large sizes that fit in memory (2^20, when LARGE is true; default:
  % HUGE), tiny and negative values, -0 and subnormal values, values of X's
  % own class and shape gone wrong (complex with a zero imaginary part, 64-bit
  % integer extremes, in five dimensions), and mismatched sizes (one element,
  % row or column fewer, transposed, dimensions reversed, extra rows, columns
  % and pages, doubled). Values derived from X
  % keep its shape where that is the point. The list depends only on X and
  % HUGE, so that a failure names its value by the label alone.
  if (nargin < 3)
    large = huge;
  end
  values = struct ('label', {}, 'value', {});
  function add (label, value)
    values(end + 1) = struct ('label', label, 'value', {value});
  end

  % Other classes: the same values in another class, and unrelated ones.
  if (isnumeric (x) || islogical (x))
    d = real (full (double (x)));
    add ('single', single (d));
    add ('int32 of the same shape', int32 (max (min (d, 2^31 - 1), -2^31)));
    add ('uint8 of the same shape', uint8 (d));
    add ('int8 of the same shape', int8 (d));
    add ('logical of the same shape', d != 0 & ! isnan (d));
    add ('complex', d + 1i);
    add ('complex with a zero imaginary part', complex (d, zeros (size (d))));
    add ('in five dimensions', cat (5, d, d));
    if (ndims (d) == 2)
      add ('sparse', sparse (d));
    end
    add ('char', char (mod (abs (d(isfinite (d))), 94) + 32)(:)');
    add ('double', d);
    if (isinteger (x))
      add ('its class at its maximum', intmax (class (x)) * ones (size (x), class (x)));
      add ('its class at its minimum', intmin (class (x)) * ones (size (x), class (x)));
    end
    if (issparse (x))
      x = d;  % the shapes below are those of the full array
    end
  else
    add ('double 1', 1);
    add ('double 3 x 3', magic (3));
  end
  if (ischar (x))
    add ('long text', repmat ('a', 1, 100000));
    add ('two rows of text', [x; x]);
    add ('text with a NUL', [x char(0) 'x']);
    add ('one character fewer', x(1:end - 1));
    add ('uint16 of the text', uint16 (x));
  end
  if (isstruct (x))
    add ('structure array of two', [x; x]);
    add ('structure without fields', struct ());
  end
  add ('char text', 'reflect1');
  add ('unknown text', 'abc');
  add ('cell', {x});
  add ('cell of two', {1, 2});
  add ('struct', struct ('a', {x}));
  add ('structure array of two (any argument)', struct ('a', {1, 2}));
  add ('function handle', @sin);
  add ('containers.Map', containers.Map ({'a'}, {1}));
  add ('int64 maximum', intmax ('int64'));
  add ('int64 minimum', intmin ('int64'));
  add ('uint64 maximum', intmax ('uint64'));
  add ('int64 extremes triple', [intmin('int64') intmax('int64') intmin('int64')]);
  add ('sparse scalar', sparse (1));
  add ('sparse empty', sparse (0, 0));
  add ('logical true', true);
  add ('int32 scalar', int32 (7));
  add ('int8 scalar -7', int8 (-7));
  add ('int32 negative triple', int32 ([-1 -1 -1]));
  add ('complex scalar', 1 + 2i);
  add ('uint8 4 x 4', uint8 (magic (4)));
  add ('uint8 3 x 3 x 3', uint8 (magic (3)(:, :, [1 1 1])));
  add ('single 3 x 3 x 3', single (magic (3)(:, :, [1 1 1])));

  % Empty arrays.
  add ('[]', []);
  add ('zeros (0, 3)', zeros (0, 3));
  add ('zeros (3, 0)', zeros (3, 0));
  add ('zeros (0, 0, 3)', zeros (0, 0, 3));
  add ('zeros (1, 1, 1, 1, 0) (five dimensions)', zeros (1, 1, 1, 1, 0));
  add ('ones (1, 1, 1, 1, 2) (five dimensions)', ones (1, 1, 1, 1, 2));
  add ('empty char', '');
  add ('empty cell', {});
  add ('empty uint8', uint8 ([]));
  if (isnumeric (x))
    add ('empty of the class', x([]));
  end

  % Values: NaN, Inf, huge, tiny and negative, as scalars and in X's shape.
  shape = ones (max (size (x), 1));
  if (isnumeric (x) && ! isempty (x))
    shape = ones (size (x));
  end
  specials = {'NaN', NaN; 'Inf', Inf; '-Inf', -Inf; 'tiny 1e-300', 1e-300; 'eps', eps; ...
              'negative -1', -1; 'negative -1e300', -1e300; 'zero', 0; 'half', 0.5; ...
              'negative zero', -0; 'subnormal 4.9e-324', 4.9e-324; 'negative subnormal', -1e-310};
  if (huge)
    % At least 2^31: as a size of doubles beyond any address-space cap below
    % 16 GiB, so a module that takes it asks for memory it cannot have, and
    % a growth of the resident memory is a runaway, not an answer.
    specials = [specials; {'huge 2^31', 2^31; 'huge 2^32 + 1', 2^32 + 1; 'huge 2^53', 2^53; ...
                           'huge 2^63', 2^63; 'huge 1e300', 1e300; 'realmax', realmax; '-realmax', -realmax}];
    add ('int32 huge triple', int32 ([1 1 1] * 2^31));
  end
  if (huge && large)
    % A size that fits alone: a module may take it, but within its memory;
    % three of them, too large together (2^20 cubed is 2^60).
    add ('2^20', 2^20);
    add ('double 2^20 triple', [1 1 1] * 2^20);
    add ('int32 2^20 triple', int32 ([1 1 1] * 2^20));
  end
  for s = 1:rows (specials)
    add (specials{s, 1}, specials{s, 2});
    if (numel (shape) > 1)
      add ([specials{s, 1} ' in every element'], specials{s, 2} * shape);
      first = shape;
      if (isnumeric (x) && ! isempty (x))
        first = full (double (x));
      end
      first(1) = specials{s, 2};
      add ([specials{s, 1} ' in the first element'], first);
      last = first;
      last(1) = first(1);
      last(end) = specials{s, 2};
      if (isnumeric (x) && ! isempty (x))
        add ([specials{s, 1} ' in the last element'], last);
      end
    end
  end
  if (isnumeric (x) && ! isempty (x))
    add ('negated', -double (x));
    add ('plus one half', double (x) + 0.5);
  end
  if ((isnumeric (x) || islogical (x)) && ! isempty (x))
    add ('every element negative', -abs (double (x)) - 1);
  end

  % Mismatched sizes.
  if (! isempty (x) && (isnumeric (x) || islogical (x) || iscell (x)))
    add ('one element fewer', x(1:end - 1));
    add ('one row fewer', x(1:end - 1, :));
    add ('one column fewer', x(:, 1:end - 1));
    add ('as a column', x(:));
    add ('as a row', reshape (x, 1, []));
    add ('transposed', permute (x, [2 1 3:ndims(x)]));
    add ('an extra row', cat (1, x, x(end, :, :, :, :, :)));
    add ('an extra column', cat (2, x, x(:, end, :, :, :, :)));
    add ('an extra page', cat (ndims (x) + 1, x, x));
    add ('doubled', [x(:); x(:)]);
    add ('doubled in length ([x, x])', [x, x]);
    add ('first element alone', x(1));
    if (ndims (x) > 2)
      add ('one dimension fewer', reshape (x, size (x, 1), []));
      add ('dimensions reversed', permute (x, ndims (x):-1:1));
    end
  end
end

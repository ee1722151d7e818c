function assert_check_table (module, good, table, nout)
  % assert_check_table (module, good, table, nout): each row of the cell
  % array TABLE, {text, changes, nargs [, nouts]}, calls MODULE with the first
  % NARGS arguments of GOOD (padded with 1 beyond it), the positions in
  % CHANGES ({position, value, ...}) replaced, asking for NOUT outputs (or the
  % row's NOUTS); the call must fail with TEXT (see assert_mex_error).
  for k = 1:rows (table)
    args = [good, repmat({1}, 1, max (0, table{k, 3} - numel (good)))](1:table{k, 3});
    changes = table{k, 2};
    for c = 1:2:numel (changes)
      args{changes{c}} = changes{c + 1};
    end
    n = nout;
    if (columns (table) > 3 && ! isempty (table{k, 4}))
      n = table{k, 4};
    end
    assert_mex_error (@() feval (module, args{:}), module, table{k, 1}, n);
  end
end

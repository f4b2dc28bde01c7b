-- What the hosted PostgreSQL service provides and plain PostgreSQL lacks: the request roles with
-- their default privileges, and auth.uid(), the user id from the request's JWT claims. A test acts
-- as a user inside one transaction: SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', '{"sub":..}', true).
do $$
begin
    create role anon nologin;
exception when duplicate_object then
    null;
end
$$;
do $$
begin
    create role authenticated nologin;
exception when duplicate_object then
    null;
end
$$;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated;

-- After a transaction that set the claims locally the setting reads '' rather than null, so both
-- count as no user.
create or replace function auth.uid() returns uuid language sql stable as $$
    select nullif(nullif(current_setting('request.jwt.claims', true), '')::json ->> 'sub', '')::uuid
$$;

-- The hosted service's default privileges: every table, sequence and function that the schema's
-- owner creates in public is granted to both request roles unless the schema revokes it.
grant usage on schema public to anon, authenticated;
alter default privileges in schema public grant all on tables to anon, authenticated;
alter default privileges in schema public grant all on sequences to anon, authenticated;
alter default privileges in schema public grant execute on functions to anon, authenticated;

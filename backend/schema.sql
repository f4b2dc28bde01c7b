-- The hosted database of Nolari: encrypted sync records, wrapped data keys, monthly usage and plans.
--
-- Written for the hosted PostgreSQL service, which provides the roles "anon" and "authenticated"
-- and the function auth.uid() (the signed-in user's id from the request's access token, or null).
-- The database must run with timezone UTC: the application writes zone-less timestamps.
-- Running this file again is harmless.

-- Tables -------------------------------------------------------------------------------------

-- One sealed call record per user and call; the application upserts on (user_id, id).
create table if not exists public.sync_notes (
    user_id    uuid        not null,
    id         uuid        not null,
    updated_at timestamptz not null,
    deleted    boolean     not null,
    ciphertext text        not null,
    primary key (user_id, id)
);

-- One wrapped data key per user; the application upserts on user_id.
create table if not exists public.sync_keys (
    user_id     uuid    primary key,
    salt        text    not null,
    iterations  integer not null,
    wrapped_dek text    not null
);

-- What one user used through the proxy in one UTC month ("YYYY-MM"). Written only by the
-- counting functions below; transcription_counted_until is the end of the transcription time
-- already counted, so that two sockets open at once count their common time once.
create table if not exists public.usage (
    user_id                     uuid    not null,
    period                      text    not null check (period ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'),
    transcription_seconds       integer not null default 0 check (transcription_seconds >= 0),
    note_requests               integer not null default 0 check (note_requests >= 0),
    transcription_counted_until timestamptz,
    primary key (user_id, period)
);

-- The plan of a user; "pro" is unlimited, anything else (or no row) is the free plan.
create table if not exists public.user_tier (
    user_id uuid primary key,
    tier    text not null
);

-- Row-level security ---------------------------------------------------------------------------
-- A signed-in user reads and writes only their own sync rows and only reads their own usage and
-- plan. The anonymous role has no access at all.

alter table public.sync_notes enable row level security;
alter table public.sync_keys  enable row level security;
alter table public.usage      enable row level security;
alter table public.user_tier  enable row level security;

revoke all on table public.sync_notes, public.sync_keys, public.usage, public.user_tier
    from public, anon, authenticated;
grant select, insert, update on table public.sync_notes, public.sync_keys to authenticated;
grant select on table public.usage, public.user_tier to authenticated;

drop policy if exists sync_notes_select on public.sync_notes;
drop policy if exists sync_notes_insert on public.sync_notes;
drop policy if exists sync_notes_update on public.sync_notes;
create policy sync_notes_select on public.sync_notes for select to authenticated
    using (user_id = auth.uid());
create policy sync_notes_insert on public.sync_notes for insert to authenticated
    with check (user_id = auth.uid());
create policy sync_notes_update on public.sync_notes for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());

drop policy if exists sync_keys_select on public.sync_keys;
drop policy if exists sync_keys_insert on public.sync_keys;
drop policy if exists sync_keys_update on public.sync_keys;
create policy sync_keys_select on public.sync_keys for select to authenticated
    using (user_id = auth.uid());
create policy sync_keys_insert on public.sync_keys for insert to authenticated
    with check (user_id = auth.uid());
create policy sync_keys_update on public.sync_keys for update to authenticated
    using (user_id = auth.uid()) with check (user_id = auth.uid());

drop policy if exists usage_select on public.usage;
create policy usage_select on public.usage for select to authenticated
    using (user_id = auth.uid());

drop policy if exists user_tier_select on public.user_tier;
create policy user_tier_select on public.user_tier for select to authenticated
    using (user_id = auth.uid());

-- Usage counting for nolari-proxy --------------------------------------------------------------
-- The proxy connects as a member of the role nolari_proxy, which may only call these functions.
-- Each function counts and checks in one statement, so any number of proxy instances can never
-- let a user past a limit. Times come from the database clock; the month is the UTC month.

do $$
begin
    create role nolari_proxy nologin;
exception when duplicate_object then
    null;
end
$$;

create or replace function public.nolari_usage_period(p_at timestamptz)
returns text language sql stable
set search_path = pg_catalog, pg_temp
as $$ select to_char(p_at at time zone 'UTC', 'YYYY-MM') $$;

create or replace function public.nolari_is_pro(p_user uuid)
returns boolean language sql stable security definer
set search_path = public, pg_temp
as $$ select exists (select 1 from user_tier t where t.user_id = p_user and t.tier = 'pro') $$;

-- Counts one note request when the plan allows it. allowed tells whether it was counted; used is
-- the month's count afterwards (or the count that refused it); quota is null for unlimited plans.
create or replace function public.nolari_claim_note(p_user uuid, p_limit integer,
                                                    p_at timestamptz default clock_timestamp())
returns table (allowed boolean, used integer, quota integer, period text)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_period text := nolari_usage_period(p_at);
    v_pro    boolean := nolari_is_pro(p_user);
    v_used   integer;
begin
    if v_pro or p_limit > 0 then
        insert into usage as u (user_id, period, note_requests)
        values (p_user, v_period, 1)
        on conflict (user_id, period) do update
            set note_requests = u.note_requests + 1
            where v_pro or u.note_requests < p_limit
        returning u.note_requests into v_used;
        if found then
            return query select true, v_used, case when v_pro then null else p_limit end, v_period;
            return;
        end if;
    end if;
    select u.note_requests into v_used from usage u where u.user_id = p_user and u.period = v_period;
    return query select false, coalesce(v_used, 0), p_limit, v_period;
end
$$;

-- Whether a request that is not counted may pass: the note quota is not used up.
create or replace function public.nolari_check_note(p_user uuid, p_limit integer,
                                                    p_at timestamptz default clock_timestamp())
returns table (allowed boolean, used integer, quota integer, period text)
language plpgsql stable security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_period text := nolari_usage_period(p_at);
    v_pro    boolean := nolari_is_pro(p_user);
    v_used   integer;
begin
    select u.note_requests into v_used from usage u where u.user_id = p_user and u.period = v_period;
    v_used := coalesce(v_used, 0);
    return query select v_pro or v_used < p_limit, v_used,
                        case when v_pro then null else p_limit end, v_period;
end
$$;

-- Gives back a note request counted in p_period whose answer never came.
create or replace function public.nolari_refund_note(p_user uuid, p_period text)
returns void language sql security definer
set search_path = public, pg_temp
as $$
    update usage set note_requests = note_requests - 1
    where user_id = p_user and period = p_period and note_requests > 0
$$;

-- One step of a transcription socket. With p_since null (a socket about to open) it only checks;
-- otherwise it counts the time from p_since to now that no other socket of the user has counted
-- yet, never past the limit. mark is the now to pass as p_since next time (whole seconds).
create or replace function public.nolari_transcription_tick(p_user uuid, p_since timestamptz,
                                                            p_limit integer,
                                                            p_at timestamptz default clock_timestamp())
returns table (allowed boolean, used integer, quota integer, mark timestamptz)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_now    timestamptz := date_trunc('second', p_at);
    v_period text := nolari_usage_period(v_now);
    v_pro    boolean := nolari_is_pro(p_user);
    v_quota  integer := case when v_pro then null else greatest(p_limit, 0) end;
    v_new    integer := greatest(0, extract(epoch from v_now - p_since)::integer);
    v_used   integer;
begin
    if p_since is null then
        select u.transcription_seconds into v_used
        from usage u where u.user_id = p_user and u.period = v_period;
        v_used := coalesce(v_used, 0);
        return query select v_pro or v_used < p_limit, v_used, v_quota, v_now;
        return;
    end if;

    insert into usage as u (user_id, period, transcription_seconds, transcription_counted_until)
    values (p_user, v_period, least(v_new, coalesce(v_quota, v_new)), v_now)
    on conflict (user_id, period) do update
        set transcription_seconds = u.transcription_seconds + least(
                greatest(0, extract(epoch from
                    v_now - greatest(p_since, coalesce(u.transcription_counted_until, p_since)))::integer),
                case when v_quota is null then v_new else greatest(0, v_quota - u.transcription_seconds) end),
            transcription_counted_until = greatest(coalesce(u.transcription_counted_until, v_now), v_now)
    returning u.transcription_seconds into v_used;

    return query select v_pro or v_used < p_limit, v_used, v_quota, v_now;
end
$$;

-- The hosted service grants EXECUTE on every new function in public to anon and authenticated
-- (default privileges): revoke it from them by name as well as from PUBLIC.
revoke all on function public.nolari_usage_period(timestamptz) from public, anon, authenticated;
revoke all on function public.nolari_is_pro(uuid) from public, anon, authenticated;
revoke all on function public.nolari_claim_note(uuid, integer, timestamptz) from public, anon, authenticated;
revoke all on function public.nolari_check_note(uuid, integer, timestamptz) from public, anon, authenticated;
revoke all on function public.nolari_refund_note(uuid, text) from public, anon, authenticated;
revoke all on function public.nolari_transcription_tick(uuid, timestamptz, integer, timestamptz) from public, anon, authenticated;
grant execute on function public.nolari_usage_period(timestamptz) to nolari_proxy;
grant execute on function public.nolari_claim_note(uuid, integer, timestamptz) to nolari_proxy;
grant execute on function public.nolari_check_note(uuid, integer, timestamptz) to nolari_proxy;
grant execute on function public.nolari_refund_note(uuid, text) to nolari_proxy;
grant execute on function public.nolari_transcription_tick(uuid, timestamptz, integer, timestamptz)
    to nolari_proxy;

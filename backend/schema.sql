-- The hosted database of Nolari: encrypted sync records, wrapped data keys, monthly usage and plans.
--
-- Written for the hosted PostgreSQL service, which provides the roles "anon" and "authenticated"
-- and the function auth.uid() (the signed-in user's id from the request's access token, or null).
-- The database runs with timezone UTC (set below): the application writes zone-less timestamps.
-- Running this file again is harmless.

-- Time zone ---------------------------------------------------------------------------------
-- PostgreSQL reads a timestamp without zone designator in the session's time zone. The
-- application writes updated_at that way and means UTC, so every new session of this database
-- starts in UTC whatever the server's default is.

do $$
begin
    execute format('alter database %I set timezone to %L', current_database(), 'UTC');
end
$$;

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
-- counting functions below. transcription_counted is the time already counted: the union of the
-- stretches the user's sockets reported (whole seconds, the last day of it), so that sockets open
-- at the same time count their common time once however their steps interleave.
create table if not exists public.usage (
    user_id               uuid           not null,
    period                text           not null check (period ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'),
    transcription_seconds integer        not null default 0 check (transcription_seconds >= 0),
    note_requests         integer        not null default 0 check (note_requests >= 0),
    transcription_counted tstzmultirange not null default '{}',
    primary key (user_id, period)
);
-- A single end mark could not count the time of sockets whose steps interleave; the ranges
-- replace it.
alter table public.usage add column if not exists transcription_counted tstzmultirange not null default '{}';
alter table public.usage drop column if exists transcription_counted_until;

-- Every counted request by the id the proxy gave it, so that a claim or refund sent again after
-- a lost connection counts once. kind 'note' counts in usage (period "YYYY-MM"), kind 'request'
-- in daily_requests (period "YYYY-MM-DD"). Kept for two days (then removed by
-- nolari_sweep_expired).
create table if not exists public.usage_claims (
    request_id uuid        primary key,
    user_id    uuid        not null,
    kind       text        not null check (kind in ('note', 'request')),
    period     text        not null,
    claimed_at timestamptz not null,
    refunded   boolean     not null default false
);
create index if not exists usage_claims_claimed_at on public.usage_claims (claimed_at);

-- Requests of the features that are not counted as notes (title, coach, chat, e-mail) per user
-- and UTC day, bounded so that the proxy's key serves only the application's own use.
create table if not exists public.daily_requests (
    user_id  uuid    not null,
    day      date    not null,
    requests integer not null default 0 check (requests >= 0),
    primary key (user_id, day)
);

-- One row per open live-listen socket, on any proxy instance: the user's sockets are counted here
-- against their limit. An instance renews the rows of its open sockets at every usage step and
-- deletes them when they close; the row of a socket whose instance died ends at expires_at.
create table if not exists public.socket_leases (
    lease_id   uuid        primary key,
    user_id    uuid        not null,
    expires_at timestamptz not null
);
create index if not exists socket_leases_user on public.socket_leases (user_id);
create index if not exists socket_leases_expires_at on public.socket_leases (expires_at);

-- Request ids given back and socket leases released, for a day, per user. A refund can reach the
-- database before the claim it gives back (the proxy gave up waiting for the claim, which was
-- still on its way), and a socket's release before its opening or a renewal: the mark makes the
-- late claim count nothing and the late opening or renewal take no place. Marks past their day are
-- removed by nolari_sweep_expired, never by a user's own statement. (A database made before the
-- marks were kept per user gets the key (user_id, id) below, after the functions that write it.)
create table if not exists public.released_ids (
    id         uuid        not null,
    user_id    uuid        not null,
    expires_at timestamptz not null,
    primary key (user_id, id)
);
create index if not exists released_ids_expires_at on public.released_ids (expires_at);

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
alter table public.usage_claims          enable row level security;
alter table public.daily_requests        enable row level security;
alter table public.socket_leases         enable row level security;
alter table public.released_ids          enable row level security;

-- The hosted service grants every new table to anon and authenticated (default privileges):
-- everything is revoked from them by name and only what the application needs granted again.
revoke all on table public.sync_notes, public.sync_keys, public.usage, public.user_tier,
    public.usage_claims, public.daily_requests, public.socket_leases, public.released_ids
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

-- Holds, until the calling statement's transaction ends, the lock of one request id: a claim or
-- refund sent again after a lost connection, while the first attempt still runs in the
-- database, waits for that attempt and then sees what it did.
create or replace function public.nolari_lock_request(p_request uuid)
returns void language sql volatile
set search_path = pg_catalog, pg_temp
as $$ select pg_advisory_xact_lock(hashtextextended('nolari_request ' || coalesce(p_request::text, ''), 0)) $$;

-- Marks a request id given back, or a socket lease released, for a day (see released_ids). (No
-- conflict target: it works with the key of either version of the table.)
create or replace function public.nolari_mark_released(p_user uuid, p_id uuid)
returns void language sql volatile
set search_path = public, pg_temp
as $$
    insert into released_ids (id, user_id, expires_at)
    values (p_id, p_user, clock_timestamp() + interval '1 day')
    on conflict do nothing;
$$;

-- The marks were once keyed by id alone, so that one user's mark could keep another's from being
-- written. Now that no function names that key, an earlier table gets the key (user_id, id).
do $$
declare
    v_key name;
begin
    select c.conname into v_key from pg_constraint c
    where c.conrelid = 'public.released_ids'::regclass and c.contype = 'p'
      and c.conkey = array[(select a.attnum from pg_attribute a
                            where a.attrelid = 'public.released_ids'::regclass and a.attname = 'id')];
    if found then
        execute format('alter table public.released_ids drop constraint %I, add primary key (user_id, id)',
                       v_key);
    end if;
end
$$;

create or replace function public.nolari_is_released(p_user uuid, p_id uuid)
returns boolean language sql stable
set search_path = public, pg_temp
as $$ select exists (select 1 from released_ids r where r.id = p_id and r.user_id = p_user) $$;

-- Counts one note request when the plan allows it. allowed tells whether it was counted; used is
-- the month's count afterwards (or the count that refused it); quota is null for unlimited plans.
-- p_request identifies the request (the proxy always gives one): a claim sent again with the same
-- id counts nothing more and answers as the first one did.
drop function if exists public.nolari_claim_note(uuid, integer, timestamptz);
create or replace function public.nolari_claim_note(p_user uuid, p_limit integer,
                                                    p_at timestamptz default clock_timestamp(),
                                                    p_request uuid default null)
returns table (allowed boolean, used integer, quota integer, period text)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_period text := nolari_usage_period(p_at);
    v_pro    boolean := nolari_is_pro(p_user);
    v_quota  integer := case when v_pro then null else p_limit end;
    v_used   integer;
begin
    -- A claim sent again while the first attempt still runs waits for it, then answers as it did.
    perform nolari_lock_request(p_request);
    select c.period into v_period from usage_claims c
    where c.request_id = p_request and c.user_id = p_user and c.kind = 'note';
    if found then
        select u.note_requests into v_used from usage u where u.user_id = p_user and u.period = v_period;
        return query select true, coalesce(v_used, 0), v_quota, v_period;
        return;
    end if;
    v_period := nolari_usage_period(p_at);
    -- Given back before it arrived: counts nothing.
    if nolari_is_released(p_user, p_request) then
        select u.note_requests into v_used from usage u where u.user_id = p_user and u.period = v_period;
        return query select false, coalesce(v_used, 0), v_quota, v_period;
        return;
    end if;
    if v_pro or p_limit > 0 then
        insert into usage as u (user_id, period, note_requests)
        values (p_user, v_period, 1)
        on conflict (user_id, period) do update
            set note_requests = u.note_requests + 1
            where v_pro or u.note_requests < p_limit
        returning u.note_requests into v_used;
        if found then
            if p_request is not null then
                insert into usage_claims (request_id, user_id, kind, period, claimed_at)
                values (p_request, p_user, 'note', v_period, p_at);
            end if;
            return query select true, v_used, v_quota, v_period;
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

-- Counts one request of a feature that is not counted as a note, within p_daily_limit per UTC
-- day, and only while the month's note quota is not used up (any plan but pro). refused says what
-- refused it: 'note' (used and quota are the month's notes) or 'daily' (used and quota are the
-- day's requests); null when counted. p_request as for nolari_claim_note.
create or replace function public.nolari_claim_request(p_user uuid, p_note_limit integer,
                                                       p_daily_limit integer,
                                                       p_at timestamptz default clock_timestamp(),
                                                       p_request uuid default null)
returns table (allowed boolean, used integer, quota integer, period text, refused text)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_day     date := (p_at at time zone 'UTC')::date;
    v_pro     boolean := nolari_is_pro(p_user);
    v_claimed date;
    v_notes   integer;
    v_used   integer;
begin
    perform nolari_lock_request(p_request);
    select c.period::date into v_claimed from usage_claims c
    where c.request_id = p_request and c.user_id = p_user and c.kind = 'request';
    if found then
        select d.requests into v_used from daily_requests d where d.user_id = p_user and d.day = v_claimed;
        return query select true, coalesce(v_used, 0), p_daily_limit, v_claimed::text, null::text;
        return;
    end if;
    -- Given back before it arrived: counts nothing.
    if nolari_is_released(p_user, p_request) then
        select d.requests into v_used from daily_requests d where d.user_id = p_user and d.day = v_day;
        return query select false, coalesce(v_used, 0), p_daily_limit, v_day::text, 'released';
        return;
    end if;
    if not v_pro then
        select u.note_requests into v_notes from usage u
        where u.user_id = p_user and u.period = nolari_usage_period(p_at);
        if coalesce(v_notes, 0) >= p_note_limit then
            return query select false, coalesce(v_notes, 0), p_note_limit, nolari_usage_period(p_at), 'note';
            return;
        end if;
    end if;
    delete from daily_requests d where d.user_id = p_user and d.day < v_day - 2;
    if p_daily_limit > 0 then
        insert into daily_requests as d (user_id, day, requests)
        values (p_user, v_day, 1)
        on conflict (user_id, day) do update
            set requests = d.requests + 1
            where d.requests < p_daily_limit
        returning d.requests into v_used;
        if found then
            if p_request is not null then
                insert into usage_claims (request_id, user_id, kind, period, claimed_at)
                values (p_request, p_user, 'request', v_day::text, p_at);
            end if;
            return query select true, v_used, p_daily_limit, v_day::text, null::text;
            return;
        end if;
    end if;
    select d.requests into v_used from daily_requests d where d.user_id = p_user and d.day = v_day;
    return query select false, coalesce(v_used, 0), p_daily_limit, v_day::text, 'daily';
end
$$;

-- Gives back a counted request (of either kind) whose answer never reached the application. A
-- refund sent again, or for a request that was never counted, changes nothing. A refund that
-- arrives before its claim marks the id, so that the claim counts nothing when it comes.
drop function if exists public.nolari_refund_note(uuid, text);
create or replace function public.nolari_refund(p_user uuid, p_request uuid)
returns void language plpgsql security definer
set search_path = public, pg_temp
as $$
declare
    v_kind   text;
    v_period text;
begin
    perform nolari_lock_request(p_request);
    update usage_claims c set refunded = true
    where c.request_id = p_request and c.user_id = p_user and not c.refunded
    returning c.kind, c.period into v_kind, v_period;
    if not found then
        if not exists (select 1 from usage_claims c where c.request_id = p_request) then
            perform nolari_mark_released(p_user, p_request);
        end if;
        return;
    end if;
    if v_kind = 'note' then
        update usage set note_requests = note_requests - 1
        where user_id = p_user and period = v_period and note_requests > 0;
    else
        update daily_requests set requests = requests - 1
        where user_id = p_user and day = v_period::date and requests > 0;
    end if;
end
$$;

-- One step of a transcription socket. With p_since null (a socket about to open) it only checks;
-- otherwise it counts the part of the stretch from p_since to now that no socket of the user
-- (on any proxy instance) has counted yet, never past the limit, so the month's time is the
-- wall-clock time during which at least one of the user's sockets was open, however the steps
-- of several sockets interleave; a step sent again counts nothing more. The stretch is counted
-- in the month of now. mark is the now to pass as p_since next time (whole seconds).
create or replace function public.nolari_transcription_tick(p_user uuid, p_since timestamptz,
                                                            p_limit integer,
                                                            p_at timestamptz default clock_timestamp())
returns table (allowed boolean, used integer, quota integer, mark timestamptz)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_now      timestamptz := date_trunc('second', p_at);
    v_period   text := nolari_usage_period(v_now);
    v_pro      boolean := nolari_is_pro(p_user);
    v_quota    integer := case when v_pro then null else greatest(p_limit, 0) end;
    v_horizon  timestamptz := v_now - interval '1 day';
    v_since    timestamptz := greatest(date_trunc('second', p_since), v_now - interval '1 day');
    v_stretch  tstzmultirange := '{}';
    v_counted  tstzmultirange;
    v_new      integer := 0;
    v_used     integer;
begin
    if p_since is null then
        select u.transcription_seconds into v_used
        from usage u where u.user_id = p_user and u.period = v_period;
        v_used := coalesce(v_used, 0);
        return query select v_pro or v_used < p_limit, v_used, v_quota, v_now;
        return;
    end if;

    -- One step of the user at a time, from every instance, whatever month it counts in.
    perform pg_advisory_xact_lock(hashtextextended('nolari_transcription_tick ' || p_user::text, 0));
    if v_since < v_now then
        v_stretch := tstzmultirange(tstzrange(v_since, v_now));
        -- A stretch reaches back a day at most, so into this month's or the previous one's row.
        select coalesce(range_agg(r), '{}') into v_counted
        from usage u, unnest(u.transcription_counted) r
        where u.user_id = p_user
          and u.period in (v_period, nolari_usage_period(v_horizon));
        select coalesce(sum(extract(epoch from upper(r) - lower(r))), 0)::integer into v_new
        from unnest(v_stretch - v_counted) r;
    end if;

    insert into usage as u (user_id, period, transcription_seconds, transcription_counted)
    values (p_user, v_period, least(v_new, coalesce(v_quota, v_new)), v_stretch)
    on conflict (user_id, period) do update
        set transcription_seconds = u.transcription_seconds + least(v_new,
                case when v_quota is null then v_new else greatest(0, v_quota - u.transcription_seconds) end),
            transcription_counted = (u.transcription_counted + v_stretch)
                                    * tstzmultirange(tstzrange(v_horizon, null))
    returning u.transcription_seconds into v_used;

    return query select v_pro or v_used < p_limit, v_used, v_quota, v_now;
end
$$;

-- The live-listen socket limit, across every proxy instance -----------------------------------

-- nolari_socket_open answered a boolean alone before: that one goes.
do $$
begin
    if to_regprocedure('public.nolari_socket_open(uuid, uuid, integer, integer)') is not null and exists (
        select 1 from pg_proc p
        where p.oid = to_regprocedure('public.nolari_socket_open(uuid, uuid, integer, integer)')
          and p.prorettype = 'boolean'::regtype) then
        drop function public.nolari_socket_open(uuid, uuid, integer, integer);
    end if;
end
$$;

-- Takes a place for the socket p_lease among the user's open sockets when fewer than p_max hold
-- one; the place lasts p_seconds unless renewed. Places past their time (of an instance that
-- died) are freed first. Sent again for the same socket, it renews the place it took; once the
-- socket has been released (its release may arrive first) it takes none. Refused, retry_after
-- is the whole seconds until the first of the user's places lapses.
create or replace function public.nolari_socket_open(p_user uuid, p_lease uuid, p_max integer,
                                                     p_seconds integer)
returns table (taken boolean, retry_after integer)
language plpgsql security definer
set search_path = public, pg_temp
as $$
#variable_conflict use_column
declare
    v_now   timestamptz := clock_timestamp();
    v_open  integer;
    v_first timestamptz;
begin
    -- One opening, renewal or release per user at a time, from every instance.
    perform pg_advisory_xact_lock(hashtextextended('nolari_socket ' || p_user::text, 0));
    if nolari_is_released(p_user, p_lease) then
        return query select false, null::integer;
        return;
    end if;
    update socket_leases l set expires_at = v_now + make_interval(secs => p_seconds)
    where l.lease_id = p_lease and l.user_id = p_user;
    if found then
        return query select true, null::integer;
        return;
    end if;
    delete from socket_leases l where l.expires_at <= v_now;
    select count(*), min(l.expires_at) into v_open, v_first from socket_leases l where l.user_id = p_user;
    if v_open >= p_max then
        return query select false,
            greatest(1, ceil(extract(epoch from v_first - v_now)))::integer;
        return;
    end if;
    insert into socket_leases (lease_id, user_id, expires_at)
    values (p_lease, p_user, v_now + make_interval(secs => p_seconds));
    return query select true, null::integer;
end
$$;

-- Keeps an open socket's place for p_seconds more (taking it again if it had lapsed, but not once
-- the socket has been released).
create or replace function public.nolari_socket_renew(p_user uuid, p_lease uuid, p_seconds integer)
returns void language plpgsql security definer
set search_path = public, pg_temp
as $$
begin
    perform pg_advisory_xact_lock(hashtextextended('nolari_socket ' || p_user::text, 0));
    if nolari_is_released(p_user, p_lease) then
        return;
    end if;
    insert into socket_leases as l (lease_id, user_id, expires_at)
    values (p_lease, p_user, clock_timestamp() + make_interval(secs => p_seconds))
    on conflict (lease_id) do update set expires_at = excluded.expires_at where l.user_id = p_user;
end
$$;

-- Frees a closed socket's place, and marks the lease released, so that an opening or renewal of
-- it that arrives later takes no place.
create or replace function public.nolari_socket_close(p_user uuid, p_lease uuid)
returns void language plpgsql security definer
set search_path = public, pg_temp
as $$
begin
    perform pg_advisory_xact_lock(hashtextextended('nolari_socket ' || p_user::text, 0));
    delete from socket_leases l where l.lease_id = p_lease and l.user_id = p_user;
    perform nolari_mark_released(p_user, p_lease);
end
$$;

-- Housekeeping -------------------------------------------------------------------------------

-- Removes at most p_batch marks past their day (released_ids) and at most p_batch claims older
-- than two days (usage_claims), the oldest first; rows another sweep is removing are skipped. The
-- proxy calls it now and then, again while a batch comes back full, so that no user's statement
-- ever waits for a backlog to be deleted. Returns the larger of the two counts removed.
create or replace function public.nolari_sweep_expired(p_batch integer)
returns integer language plpgsql security definer
set search_path = public, pg_temp
as $$
declare
    v_marks  integer;
    v_claims integer;
begin
    delete from released_ids r where r.ctid = any (array(
        select x.ctid from released_ids x where x.expires_at < clock_timestamp()
        order by x.expires_at limit greatest(p_batch, 0) for update skip locked));
    get diagnostics v_marks = row_count;
    delete from usage_claims c where c.ctid = any (array(
        select x.ctid from usage_claims x where x.claimed_at < clock_timestamp() - interval '2 days'
        order by x.claimed_at limit greatest(p_batch, 0) for update skip locked));
    get diagnostics v_claims = row_count;
    return greatest(v_marks, v_claims);
end
$$;

-- The hosted service grants EXECUTE on every new function in public to anon and authenticated
-- (default privileges): revoke it from them by name as well as from PUBLIC.
revoke all on function public.nolari_usage_period(timestamptz) from public, anon, authenticated;
revoke all on function public.nolari_is_pro(uuid) from public, anon, authenticated;
revoke all on function public.nolari_lock_request(uuid) from public, anon, authenticated;
revoke all on function public.nolari_mark_released(uuid, uuid) from public, anon, authenticated;
revoke all on function public.nolari_is_released(uuid, uuid) from public, anon, authenticated;
revoke all on function public.nolari_socket_open(uuid, uuid, integer, integer) from public, anon, authenticated;
revoke all on function public.nolari_socket_renew(uuid, uuid, integer) from public, anon, authenticated;
revoke all on function public.nolari_socket_close(uuid, uuid) from public, anon, authenticated;
revoke all on function public.nolari_claim_note(uuid, integer, timestamptz, uuid)
    from public, anon, authenticated;
revoke all on function public.nolari_check_note(uuid, integer, timestamptz) from public, anon, authenticated;
revoke all on function public.nolari_claim_request(uuid, integer, integer, timestamptz, uuid)
    from public, anon, authenticated;
revoke all on function public.nolari_refund(uuid, uuid) from public, anon, authenticated;
revoke all on function public.nolari_sweep_expired(integer) from public, anon, authenticated;
revoke all on function public.nolari_transcription_tick(uuid, timestamptz, integer, timestamptz)
    from public, anon, authenticated;
grant execute on function public.nolari_usage_period(timestamptz) to nolari_proxy;
grant execute on function public.nolari_claim_note(uuid, integer, timestamptz, uuid) to nolari_proxy;
grant execute on function public.nolari_check_note(uuid, integer, timestamptz) to nolari_proxy;
grant execute on function public.nolari_claim_request(uuid, integer, integer, timestamptz, uuid)
    to nolari_proxy;
grant execute on function public.nolari_refund(uuid, uuid) to nolari_proxy;
grant execute on function public.nolari_transcription_tick(uuid, timestamptz, integer, timestamptz)
    to nolari_proxy;
grant execute on function public.nolari_socket_open(uuid, uuid, integer, integer) to nolari_proxy;
grant execute on function public.nolari_socket_renew(uuid, uuid, integer) to nolari_proxy;
grant execute on function public.nolari_socket_close(uuid, uuid) to nolari_proxy;
grant execute on function public.nolari_sweep_expired(integer) to nolari_proxy;
